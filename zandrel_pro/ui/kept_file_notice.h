#pragma once
// The notice over the top edge of the dashboard for the files of the
// user's that this run could not read and kept aside, and for the writes of
// the user's data that failed (KeptFiles): one line each, naming the kept
// copy or what was not saved and why, with a button that closes the notice.
// It shows the files kept before it was built and each one kept later (the
// hot-spot history is read when the Health tab is first shown); a failed
// write's line stays while the failure lasts, goes when a later write
// succeeds, and a new or changed failure brings a closed notice back. GUI
// thread only.
#include "zandrel/kept_files.h"

#include <QFrame>
#include <QVector>

#include <map>

class QLabel;
class QToolButton;
class QVBoxLayout;

class KeptFileNotice : public QFrame {
    Q_OBJECT
public:
    // A child of `window` laid over its top edge, as wide as the window but
    // for `right_inset` pixels at the right (where the window keeps its own
    // buttons), under the window's settings panel.
    explicit KeptFileNotice(QWidget* window, int right_inset = 0);

    // The lines shown, in full (each label may show its line shortened to
    // one line of the window's width): the kept files', then the failed
    // writes'.
    QStringList lines() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _add(const KeptFiles::Entry& entry);
    void _sync_failures();
    QLabel* _new_label(const QString& line);
    void _place();
    void _elide();

    QVBoxLayout* _rows = nullptr;
    QVector<QLabel*> _labels;
    std::map<QString, QLabel*> _failure_labels;  // by what was not saved
    QToolButton* _close = nullptr;
    int _right_inset = 0;

    friend class TestKeptFileNotice;
};
