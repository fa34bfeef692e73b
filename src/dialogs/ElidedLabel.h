#pragma once

#include <QLabel>

// A one-line label for a status panel: the lines of its text joined by a
// blank and cut with "…" at the label's width. It never asks for more width
// than it is given, so a long text does not push its neighbours. text() is
// the text as set.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // What the label shows at its present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
