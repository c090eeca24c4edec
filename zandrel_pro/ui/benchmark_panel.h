#pragma once
// The Benchmark tab: pick a before and an after session among the stored
// ones and see their comparison as a card (brand, headline, table of
// metrics with their changes, footer) that can be saved as a PNG image to
// share. Looks at the sessions whenever it is shown; they are read off the
// GUI thread, and only when the folder changed (session_loader.h).
#include "zandrel_pro/session.h"
#include "zandrel_pro/ui/session_loader.h"

#include <QWidget>

#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class SessionEntries;
class QTableWidget;

class BenchmarkPanel : public QWidget {
    Q_OBJECT
public:
    explicit BenchmarkPanel(QWidget* parent = nullptr);

public slots:
    // Looks at the stored sessions again (the "Refresh" button); when they
    // have changed, the pickers list them and pick the two newest.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _show_records(const SessionLoader::Records& records);
    // The before picker on the second newest session, the after picker on
    // the newest, and their comparison (at least two sessions).
    void _pick_newest();
    void _update();
    void _save_png();

    SessionEntries* _entries = nullptr;  // both pickers' entries
    QComboBox* _before = nullptr;
    QComboBox* _after = nullptr;
    QFrame* _card = nullptr;
    QLabel* _headline = nullptr;
    QTableWidget* _table = nullptr;
    QPushButton* _save_btn = nullptr;
    QPushButton* _refresh_btn = nullptr;
    QLabel* _empty_note = nullptr;
    // The records of the last read, oldest first: the pickers' entries.
    SessionLoader _loader{this, [this](const SessionLoader::Records& r) { _show_records(r); }};  // last

    friend class TestBenchmarkPanel;
};
