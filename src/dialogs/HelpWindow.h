#pragma once

#include <QUrl>
#include <QWidget>

#include <memory>

class QTextBrowser;
class QToolButton;

// The program's own viewer for the compiled help file, where HTML Help is not
// available. One window serves the whole process: asking for a topic shows
// that page in it and brings it to the front. Pages, style sheets and pictures
// are read from the .chm file, and a topic number is looked up in the file's
// own context map, so the numbers mean what they mean to HTML Help.
class HelpWindow : public QWidget
{
    Q_OBJECT
public:
    ~HelpWindow() override;

    // The help window, or nullptr while no topic has been shown.
    static HelpWindow *instance();

    // Shows topic `topic` of the help file `helpFile` above `owner`'s window.
    // Returns false, and changes nothing, when the file cannot be read or has
    // no page for that number.
    static bool showTopic(QWidget *owner, const QString &helpFile, int topic);

    QString helpFile() const { return m_helpFile; }
    // The number of the topic shown: the one asked for, or for a page reached
    // through a link, its number in the context map (0 if it has none).
    int topic() const { return m_topic; }
    // The page shown, as its path inside the help file ("/visao_geral.htm").
    QString page() const { return m_page; }
    QTextBrowser *browser() const;

signals:
    void pageShown(const QString &page);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    class Archive;
    class Browser;

    HelpWindow();
    void adopt(std::unique_ptr<Archive> archive, const QString &helpFile);
    void openTopic(const QString &page, int topic);
    void followLink(const QUrl &url);
    void pageChanged(const QUrl &url);
    void goHome();
    void placeAbove(QWidget *owner);

    std::unique_ptr<Archive> m_archive;
    Browser *m_browser = nullptr;
    QToolButton *m_back = nullptr;
    QToolButton *m_forward = nullptr;
    QToolButton *m_home = nullptr;
    QString m_helpFile;
    QString m_page;
    int m_topic = 0;
    bool m_placed = false;
};
