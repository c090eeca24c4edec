#pragma once
// The line in a tab that says, while it lasts, that a write of the data the
// tab edits failed (KeptFiles): "Not saved: <reason>." and what the tab
// adds about it; hidden while every write it speaks for succeeded. The
// notice over the dashboard names the same failure. GUI thread only.
#include "zandrel/kept_files.h"

#include <QLabel>
#include <QStringList>

#include <functional>

class UnsavedNote : public QLabel {
    Q_OBJECT
public:
    // The text for one failure.
    using Text = std::function<QString(const KeptFiles::Failure&)>;

    // Speaks for the failed writes of `whats` (unsaved::SETTINGS, ...), one
    // line each, in the order given; `text` makes each line (default:
    // not_saved()).
    explicit UnsavedNote(const QStringList& whats, QWidget* parent = nullptr, Text text = {});

    // "Not saved: <reason>." followed by `more` when it is not empty.
    static QString not_saved(const KeptFiles::Failure& failure, const QString& more = QString());
    // "<what> not saved: <reason>." (a tab that speaks for several writes).
    static QString named(const KeptFiles::Failure& failure);

private:
    void _sync();

    QStringList _whats;
    Text _text;
};
