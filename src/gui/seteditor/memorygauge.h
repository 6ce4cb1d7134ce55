#pragma once

#include <QUuid>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui::seteditor {

// How much of the device's sample memory a set takes and how many of its
// slots are filled; red, with a warning, only when strictly over 65.0 s.
class MemoryGauge : public QWidget
{
    Q_OBJECT
public:
    MemoryGauge(library::LibraryStore &store, const QUuid &setID, QWidget *parent = nullptr);
    // Shows another set's usage.
    void setSetID(const QUuid &setID);

    // "12.3 s of ~65 s · 5 of 100 slots", in the current locale.
    static QString usageText(double used, qint64 assigned);
    // "5.4 s over the Volca's memory. Remove or shorten samples before transferring."
    static QString warningText(double used);

    bool isOver() const { return m_over; }
    QLabel *usageLabel() const { return m_usage; }
    QProgressBar *bar() const { return m_bar; }
    QWidget *warning() const { return m_warning; }
    QLabel *warningLabel() const { return m_warningText; }

    void refresh();

protected:
    void changeEvent(QEvent *event) override;

private:
    library::LibraryStore &m_store;
    QUuid m_setID;
    bool m_over = false;
    QLabel *m_usage = nullptr;
    QProgressBar *m_bar = nullptr;
    QWidget *m_warning = nullptr;
    QLabel *m_warningIcon = nullptr;
    QLabel *m_warningText = nullptr;
};

} // namespace tarnwick::gui::seteditor
