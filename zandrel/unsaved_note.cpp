/*
 * Shows the current write failures of a chosen set of data as lines of a label. Every change
 * signal from KeptFiles leads to _sync(), which rebuilds the whole text from the failures that
 * stand now, so no state of its own can go stale.
 */
#include "zandrel/unsaved_note.h"

UnsavedNote::UnsavedNote(const QStringList& whats, QWidget* parent, Text text)
    : QLabel(parent), _whats(whats), _text(text ? std::move(text) : Text([](const KeptFiles::Failure& f) {
                                                return not_saved(f);
                                            }))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setStyleSheet(QStringLiteral("color: #ff6070; font-size: 11px;"));
    connect(&KeptFiles::instance(), &KeptFiles::failures_changed, this, &UnsavedNote::_sync);
    // Failures from before this label was made send no new signal, so they are picked up here.
    _sync();
}

QString UnsavedNote::not_saved(const KeptFiles::Failure& failure, const QString& more)
{
    // Trailing dots go first so that the sentence ends in exactly one: "Disk full..." becomes "Not
    // saved: Disk full."
    QString reason = failure.reason;
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return QStringLiteral("Not saved: ") + reason + QLatin1Char('.') + (more.isEmpty() ? QString() : QLatin1Char(' ') + more);
}

QString UnsavedNote::named(const KeptFiles::Failure& failure)
{
    const QString line = not_saved(failure);
    // Only the first letter is lowered, since the line now continues a sentence; the reason keeps
    // its case.
    return failure.what + QLatin1Char(' ') + line.at(0).toLower() + line.mid(1);
}

void UnsavedNote::_sync()
{
    QStringList lines;
    for (const QString& what : _whats)
        if (const auto f = KeptFiles::instance().failure(what))
            lines << _text(*f);
    const QString text = lines.join(QLatin1Char('\n'));
    if (this->text() != text)
        setText(text);
    setVisible(!lines.isEmpty());
}
