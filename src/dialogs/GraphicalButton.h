#pragma once

#include <QPushButton>

// A button with its picture above its caption, as the picker's tall buttons
// are drawn, so that a caption as long as "Abandonar" fits a narrow button.
class GraphicalButton : public QPushButton
{
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr int kGap = 2;
};
