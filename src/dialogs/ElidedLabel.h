#pragma once

#include <QLabel>

// A one-line label for a status panel or a path: the lines of its text joined
// by a blank and cut with "…" at the label's width. It never asks for more width
// than it is given, so a long text does not push its neighbours. text() is
// the text as set.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    // Where a text too wide for the label is cut.
    enum class Elision {
        End,
        // Inside a path: its start and its file name stay, the folders between
        // give way.
        PathMiddle,
    };

    explicit ElidedLabel(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    Elision elision() const { return m_elision; }
    void setElision(Elision elision);

    // What the label shows at its present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Elision m_elision = Elision::End;
};
