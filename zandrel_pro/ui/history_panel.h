#pragma once
// The History tab: every stored session in a table, newest first, with
// export of them all as a CSV file. Reloads whenever it is shown and when
// the Sessions tab stores a session. GUI thread only.
#include "zandrel/pro_front.h"
#include "zandrel_pro/session.h"

#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

class HistoryPanel : public HistoryPanelBase {
    Q_OBJECT
public:
    explicit HistoryPanel(QWidget* parent = nullptr);

    // Reloads the stored sessions (the "Refresh" button).
    void refresh() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _export_csv();

    std::vector<SessionRecord> _records;  // of the last load, oldest first
    QTableWidget* _table = nullptr;
    QPushButton* _export_btn = nullptr;
    QPushButton* _refresh_btn = nullptr;
    QLabel* _empty_note = nullptr;

    friend class TestHistoryPanel;
};
