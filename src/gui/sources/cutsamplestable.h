#pragma once

#include "gui/common/playingsample.h"
#include "library/changes.h"
#include "library/records.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QHash>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

class QMenu;
class QStackedWidget;
class QTableView;

namespace tarnwick::audio {
class PreviewPlayer;
}
namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui {
class ColumnTextWidths;
}

namespace tarnwick::gui::sources {

class ContentUnavailable;

// The samples cut from one recording, by region start. A change of the
// library is told as the rows it adds or removes and the cells whose texts
// it changes; one that reaches none of the rows tells nothing.
class CutSamplesModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { playColumn, nameColumn, startColumn, endColumn, lengthColumn, tagsColumn, folderColumn, setsColumn, columnCount_ };
    enum Role { playingRole = Qt::UserRole + 1 };

    CutSamplesModel(library::LibraryStore &store, const QUuid &sourceID, QObject *parent = nullptr);

    const std::vector<library::Sample> &rows() const { return m_rows; }
    // The preview that plays now: its row shows a stop symbol.
    void setPlayingID(const std::optional<QUuid> &id);
    QUuid idAt(int row) const;
    int rowOf(const QUuid &id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // Rows are about to come, go or move.
    void rowsChanging();
    // Rows came, went or moved; views put their selection back.
    void rowsRebuilt();

private:
    void samplesChanged(const library::SampleChange &change);
    // Reads the rows from the library and tells what differs.
    void rebuild();
    // Samples just appended to the library, cut from this recording and no
    // rows yet, each put where the library's reading would put it.
    void insertArriving(std::vector<library::Sample> arriving);
    void takeRows(std::vector<library::Sample> rows, std::vector<QString> folders, std::vector<QString> sets,
                  double rate);

    library::LibraryStore &m_store;
    QUuid m_sourceID;
    std::vector<library::Sample> m_rows;
    // Per row: the folder path and the names of the sets using the sample.
    std::vector<QString> m_folders;
    std::vector<QString> m_sets;
    double m_rate = 44100;
    PlayingSample m_playing;
};

// The lower pane of the source editor: the cut samples with where each sits
// in the recording, or "No Samples Yet". Selecting a row reports the
// sample; its menu asks to rename or delete it.
class CutSamplesTable : public QWidget
{
    Q_OBJECT
public:
    CutSamplesTable(library::LibraryStore &store, audio::PreviewPlayer &player, const QUuid &sourceID,
                    QWidget *parent = nullptr);

    std::optional<QUuid> selection() const { return m_selection; }
    // Selects the row quietly (no selectionEdited).
    void setSelection(const std::optional<QUuid> &id);

    CutSamplesModel *model() const { return m_model; }
    QTableView *table() const { return m_table; }
    bool isShowingEmptyState() const;
    // Plays or stops the row's sample, as its play symbol does.
    void togglePreview(int row);
    ContentUnavailable *emptyState() const { return m_empty; }
    // The narrowest a column can be made, by the user or by a layout, under
    // `font` (the application's by default).
    static int minimumColumnWidth(int column, const QFont &font = QFont());
    // The row menu for this sample; empty for none.
    QMenu *makeContextMenu(const std::optional<QUuid> &id, QWidget *parent = nullptr);

Q_SIGNALS:
    void selectionEdited(const std::optional<QUuid> &id);
    void renameRequested(const QUuid &id);
    void deleteRequested(const QUuid &id);

private:
    void rowsRebuilt();
    void restoreSelection();
    // Sets every column's width for the room there is and the texts the rows
    // show: the times and lengths whole, the name at least its minimum, then
    // the tags, folder and sets with something to show as wide as their
    // texts; the name takes what is left. Widths the user set stay.
    void layOutColumns();
    // The widest cell text of the column over every row, or its title.
    int fittingWidth(int column) const;

    library::LibraryStore &m_store;
    audio::PreviewPlayer &m_player;
    CutSamplesModel *m_model = nullptr;
    QStackedWidget *m_stack = nullptr;
    QTableView *m_table = nullptr;
    ContentUnavailable *m_empty = nullptr;
    std::optional<QUuid> m_selection;
    bool m_restoring = false;
    // Set while the table sizes its own columns, so only the user's resizing
    // counts as the user's.
    bool m_layingOut = false;
    // Widths the user gave, by column, for as long as the editor shows.
    QHash<int, int> m_userWidths;
    // The widest texts of the columns that fit them, kept from the model's
    // notices: a change measures only the cells it names.
    ColumnTextWidths *m_widths = nullptr;
};

} // namespace tarnwick::gui::sources
