#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <vector>

class QAbstractItemModel;
class QAbstractItemView;
class QModelIndex;

namespace tarnwick::gui {

// The widest cell text of some columns of a view, kept up to date from its
// model's notices, so that a change costs the measuring of what it names and
// no more: a change of data measures the cells it names, rows inserted only
// themselves, rows removed none; a reset or a new layout reads every row
// again, measuring each text not met before. The result is always what
// measuring every row afresh gives. A cell's width is taken to follow from
// its text and column alone while the font stays.
class ColumnTextWidths : public QObject
{
    Q_OBJECT
public:
    using Measure = std::function<int(const QModelIndex &)>;

    // `measure`: the width a cell needs; the view's size hint for the cell
    // when none. The view's model must be set and stay.
    ColumnTextWidths(QAbstractItemView &view, std::vector<int> columns, Measure measure = {},
                     QObject *parent = nullptr);

    // The widest text of the column over every row; 0 where no row has one.
    int widest(int column) const;
    // Whether any row has a text in the column.
    bool showsText(int column) const;
    // Measures every cell again, no text taken as known: after a change of
    // font or style.
    void measureAll();

    // Texts whose widths a column keeps at most.
    static constexpr qsizetype kKeptTexts = 20000;

Q_SIGNALS:
    // widest() or showsText() of a column changed.
    void changed();

private:
    struct Column
    {
        int column = 0;
        // By row: the cell's width, -1 for an empty cell.
        std::vector<int> widths;
        // The rows with a text, by width.
        std::map<int, int> rowsOfWidth;
        // Widths of the texts met while the font stays.
        QHash<QString, int> known;
    };
    struct Outcome
    {
        int widest = 0;
        bool shows = false;
        bool operator==(const Outcome &) const = default;
    };

    const Column *find(int column) const;
    int measured(Column &c, int row);
    void take(Column &c, int width);
    void drop(Column &c, int width);
    void readAll();
    void rowsInserted(const QModelIndex &parent, int first, int last);
    void rowsRemoved(const QModelIndex &parent, int first, int last);
    void dataChanged(const QModelIndex &from, const QModelIndex &to, const QList<int> &roles);
    std::vector<Outcome> outcomes() const;
    // Runs `change`, then tells when an outcome differs.
    void changing(const std::function<void()> &change);

    QAbstractItemView &m_view;
    QAbstractItemModel *m_model = nullptr;
    Measure m_measure;
    std::vector<Column> m_columns;
};

} // namespace tarnwick::gui
