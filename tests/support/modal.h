#pragma once
// Answers the next modal dialog a test opens: once a modal widget is active,
// `check` runs on it and the dialog is closed. The returned flag tells
// whether that happened; the watch gives up after five seconds.
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace modal {

inline std::shared_ptr<bool> answer_next(std::function<void(QWidget*)> check)
{
    auto seen = std::make_shared<bool>(false);
    auto* timer = new QTimer();
    auto ticks = std::make_shared<int>(0);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, seen, ticks, check = std::move(check)] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w && ++*ticks < 500)
            return;
        timer->stop();
        timer->deleteLater();
        if (!w)
            return;
        *seen = true;
        const QPointer<QWidget> alive(w);
        check(w);  // may delete the dialog
        if (auto* d = qobject_cast<QDialog*>(alive.data()))
            d->reject();
        else if (alive)
            alive->close();
    });
    timer->start();
    return seen;
}

// Runs `act` on the modal dialog once it is up (a dialog that does not come
// up fails the case).
inline void when_modal(std::function<void(QDialog*)> act)
{
    QTimer::singleShot(0, [act] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(d);
        act(d);
    });
}

// The push button of `w` showing `text`, or none.
inline QPushButton* button(QWidget* w, const QString& text)
{
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

}  // namespace modal
