#pragma once

// The probe's part for the supervisor and the termination handling (SessionProbe.cpp).
int probeSessionChild();
void probeSupervision();
