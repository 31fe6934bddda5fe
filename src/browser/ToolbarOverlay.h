#pragma once

#include <QWidget>

class ToolbarOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit ToolbarOverlay(QWidget *parent);
};
