#pragma once
// The Help tab: a short getting-started list, how to dismiss the burn-in
// overlay and what the alert pop-ups do, a FAQ, a button to the full FAQ on
// the product site, "About" and the support links. The same text on every
// machine: nothing is read. Links open through link_utils::open_url.
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

class HelpPanel : public QWidget {
    Q_OBJECT
public:
    explicit HelpPanel(QWidget* parent = nullptr);

signals:
    // "About" was clicked.
    void show_about();

private:
    QLabel* _section(const QString& title);
    QLabel* _body(const QString& text);
    QPushButton* _link_btn(const QString& label, const QString& url);
};
