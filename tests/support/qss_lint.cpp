/*
 * Scans style-sheet text for hex colours of unexpected length, gathers the sheets of a widget tree
 * or a running modal dialog, and counts style changes. The dialog helper reuses the tree walk from
 * inside the dialog's own event loop. The counter is an event filter parented to the widget it
 * watches, so it goes with that widget.
 */
#include "support/qss_lint.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

namespace qss_lint {

QStringList bad_colours(const QString& sheet)
{
    // Wider than hex on purpose: "#add-button" is captured whole and then fails hex_only, where a
    // hex-only pattern would cut "#add" out of it and take an ID for a colour.
    static const QRegularExpression token(QStringLiteral("#[0-9A-Za-z_-]+"));
    static const QRegularExpression hex_only(QStringLiteral("^#[0-9A-Fa-f]+$"));
    QStringList bad;
    auto it = token.globalMatch(sheet);
    while (it.hasNext()) {
        const QString t = it.next().captured();
        if (!hex_only.match(t).hasMatch())
            continue;  // an ID selector
        const qsizetype digits = t.size() - 1;
        if (digits != 3 && digits != 6 && digits != 8)
            bad << t;
    }
    return bad;
}

namespace {

QString describe(const QWidget* w)
{
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        name += QLatin1Char('#') + w->objectName();
    if (auto* l = qobject_cast<const QLabel*>(w); l && !l->text().isEmpty())
        name += QStringLiteral(" \"") + l->text().left(30) + QLatin1Char('"');
    if (auto* b = qobject_cast<const QAbstractButton*>(w); b && !b->text().isEmpty())
        name += QStringLiteral(" \"") + b->text().left(30) + QLatin1Char('"');
    return name;
}

}  // namespace

QList<Sheet> sheets_of(const QWidget* root)
{
    QList<Sheet> out;
    QList<const QWidget*> all{root};
    for (const QWidget* w : root->findChildren<QWidget*>())
        all << w;
    for (const QWidget* w : all)
        if (!w->styleSheet().isEmpty())
            out.append({describe(w), w->styleSheet()});
    return out;
}

QList<Sheet> sheets_of_modal(const std::function<void()>& open)
{
    QList<Sheet> out;
    // Queued before open() because open() blocks in the dialog's event loop, which is what fires
    // this timer. Ending the dialog here lets open() return.
    QTimer::singleShot(0, [&] {
        if (QWidget* d = QApplication::activeModalWidget()) {
            out = sheets_of(d);
            if (auto* dialog = qobject_cast<QDialog*>(d))
                dialog->reject();
            else
                d->close();
        }
    });
    open();
    return out;
}

StyleChanges::StyleChanges(QWidget* w) : QObject(w)
{
    w->installEventFilter(this);
}

bool StyleChanges::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::StyleChange)
        ++count;
    return false;
}

}  // namespace qss_lint
