#pragma once
// The Crashes tab: the stored crash dumps of the crash black box as cards
// (time, GPU and CPU peaks, sample count, Delete), and a banner when this
// start found a crash of the previous run. GUI thread only.
#include "zandrel_pro/crash_box.h"

#include <QFrame>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

// One stored dump.
class CrashCard : public QFrame {
    Q_OBJECT
public:
    explicit CrashCard(const CrashDump& dump, QWidget* parent = nullptr);
    const CrashDump& dump() const { return _dump; }

signals:
    // "Delete" was clicked.
    void delete_requested(const CrashDump& dump);

private:
    CrashDump _dump;
};

class CrashPanel : public QWidget {
    Q_OBJECT
public:
    explicit CrashPanel(QWidget* parent = nullptr);

    // The dump this start found of the previous run, or none: shows or
    // hides the banner and rebuilds the list.
    void set_previous_crash(const std::optional<CrashDump>& dump);

public slots:
    // Rebuilds the list from the stored dumps (also on every show and after
    // each deletion).
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _delete(const CrashDump& dump);

    std::optional<CrashDump> _previous;
    QLabel* _banner = nullptr;
    QVBoxLayout* _list = nullptr;

    friend class TestCrashPanel;
};
