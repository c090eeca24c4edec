#pragma once
// The History tab: every stored session in a table, newest first, with
// export of them all as a CSV file. Looks at the sessions whenever it is
// shown and when the Sessions tab stores a session; they are read off the
// GUI thread, and only when the folder changed (session_loader.h).
#include "zandrel/pro_front.h"
#include "zandrel_pro/session.h"
#include "zandrel_pro/ui/session_loader.h"

#include <vector>

class HistoryRows;
class QLabel;
class QPushButton;
class QTableView;

class HistoryPanel : public HistoryPanelBase {
    Q_OBJECT
public:
    explicit HistoryPanel(QWidget* parent = nullptr);

    // Looks at the stored sessions again (the "Refresh" button); the table
    // follows when they have changed.
    void refresh() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _show_records(const SessionLoader::Records& records);
    void _export_csv();

    // The rows' texts are made as the view shows them: thousands of
    // sessions cost no more than a screenful.
    HistoryRows* _rows = nullptr;
    QTableView* _table = nullptr;
    QPushButton* _export_btn = nullptr;
    QPushButton* _refresh_btn = nullptr;
    QLabel* _empty_note = nullptr;
    // The records of the last read, oldest first: the table's and the
    // export's.
    SessionLoader _loader{this, [this](const SessionLoader::Records& r) { _show_records(r); }};  // last

    friend class TestHistoryPanel;
};
