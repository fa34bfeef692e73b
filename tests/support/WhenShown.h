#pragma once

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <functional>

// Acts on a modal window of type Window once it is up, from inside its own
// modal loop. Should it never come up, the test fails instead of hanging.
template <typename Window> void whenShown(std::function<void(Window *)> act)
{
    QTimer::singleShot(0, [act] {
        Window *window = nullptr;
        const bool up = QTest::qWaitFor([&] {
            window = qobject_cast<Window *>(QApplication::activeModalWidget());
            return window != nullptr;
        });
        if (!up) {
            QTest::qFail("the expected window did not show", __FILE__, __LINE__);
            if (QWidget *other = QApplication::activeModalWidget())
                other->close();
            return;
        }
        act(window);
    });
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}
