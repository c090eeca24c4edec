#pragma once
// The Benchmark tab: pick a before and an after session among the stored
// ones and see their comparison as a card (brand, headline, table of
// metrics with their changes, footer) that can be saved as a PNG image to
// share. Reloads whenever it is shown. GUI thread only.
#include "zandrel_pro/session.h"

#include <QWidget>

#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QTableWidget;

class BenchmarkPanel : public QWidget {
    Q_OBJECT
public:
    explicit BenchmarkPanel(QWidget* parent = nullptr);

public slots:
    // Reloads the stored sessions and picks the two newest (the "Refresh"
    // button).
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _update();
    void _save_png();

    std::vector<SessionRecord> _records;  // of the last load, oldest first
    QComboBox* _before = nullptr;
    QComboBox* _after = nullptr;
    QFrame* _card = nullptr;
    QLabel* _headline = nullptr;
    QTableWidget* _table = nullptr;
    QPushButton* _save_btn = nullptr;
    QPushButton* _refresh_btn = nullptr;
    QLabel* _empty_note = nullptr;

    friend class TestBenchmarkPanel;
};
