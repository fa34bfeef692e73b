#pragma once

#include <QWidget>

// The decorative band along the left side of the main window.
class SidePicture : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};
