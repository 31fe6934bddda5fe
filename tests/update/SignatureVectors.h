#pragma once

// ECDSA P-256 / SHA-256 vectors made once with the openssl command line, shared by the libcrypto
// test and the CNG probe that runs under wine. Only public keys are kept.
namespace vectors {

inline constexpr char keyA[] = "-----BEGIN PUBLIC KEY-----\n"
                               "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEEsEGqrlyVvbfalydtl0xPae+0og0\n"
                               "tpL5KkUGuUqi1eiL+PSQu08yRl4pI2kFh09yZlGVHzNdgPoxqBPV3Ix1mA==\n"
                               "-----END PUBLIC KEY-----\n";
inline constexpr char keyB[] = "-----BEGIN PUBLIC KEY-----\n"
                               "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAElDrcbokYIiKAQqPeoWpc1b9bGfyO\n"
                               "96WwwauxiIf6qAme5JQq4KvlEyxAE+WPUSXewb3XsVehTldwudnWAetZig==\n"
                               "-----END PUBLIC KEY-----\n";

// What key A signed.
inline constexpr char message[] =
    "{\"notes\":\"Faster start-up and fixes.\",\"sha256\":\"00\",\"url\":\"https://"
    "localhost/veltrana/installer\",\"version\":\"2.6.0\"}";
// The same with the version changed.
inline constexpr char tampered[] =
    "{\"notes\":\"Faster start-up and fixes.\",\"sha256\":\"00\",\"url\":\"https://"
    "localhost/veltrana/installer\",\"version\":\"2.6.1\"}";

// Three signatures of `message` by key A, in DER as hex: r and s of 32 bytes; r with its high bit
// set (33 bytes with the leading zero); r of only 31 bytes.
inline constexpr char signaturePlain[] =
    "30440220337cb492baee19a86df613e27453e6c04fbfa19297dab8f3615932645e0e380102205f08d009e4ac5b2c18e408"
    "563ab19a0b9f07da683bc44d14964e90e5e7294b94";
inline constexpr char signatureLongR[] =
    "3046022100a068c1c01ba31980253cc069ef6ef1eaac431ab9ae59a2de8479cb3e130fe5f3022100c62a9223d9ef2a2099"
    "2e3586a70eaa747215f70f899179fcd87670d430c3351f";
inline constexpr char signatureShortR[] =
    "3044021f102c375bb3e63ab91941a129f433039a3ac79044ebc1f3f4ef239491b045b30221009739cb7ff59d7bae0c3b7e"
    "bccc5be850998aa2a6897a43d488ce6f03bea42b2a";

} // namespace vectors
