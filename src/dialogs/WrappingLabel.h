#pragma once

#include <QLabel>

// A label whose text wraps at word boundaries and, where one word (a path) is
// wider than the label, inside the word too; CR LF, CR and LF break lines.
// text() is the text as set.
class WrappingLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The height the whole text needs at the label's present width.
    int neededHeight() const { return heightForWidth(width()); }
    // The height of the lines shown: all of them, or, when the text needs
    // more lines than the label has room for, those that fit (the last one
    // ending in "…").
    int shownHeight() const;
    // Whether the text needs more lines than fit, so that it is cut.
    bool isCut() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
