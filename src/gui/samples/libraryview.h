#pragma once

#include "gui/common/screenheader.h"
#include "library/requests.h"

#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

class QDialog;
class QLabel;
class QLineEdit;
class QMessageBox;
class QMimeData;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tarnwick::audio {
class PreviewPlayer;
}
namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui::samples {

class SampleContextMenu;
class SampleInspector;
class SampleTableModel;
class SampleTableView;

// The detail screen for a library scope (all samples, a folder with its
// subfolders, a tag): a title and count, the search field, the toolbar, the
// sample table or an empty state, the inspector on the trailing side, and
// the delete and New Tag dialogs. Dropped audio files are imported into the
// scope. Every scope shown starts the screen over (a new one, or the kept
// one through showScope()), so its search, sort and selection start over.
class LibraryView : public QWidget
{
    Q_OBJECT
    // The rows are still being made on a worker.
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
public:
    LibraryView(library::LibraryStore &store, audio::PreviewPlayer &player, library::LibraryScope scope,
                QWidget *parent = nullptr);
    // Over a table model of the same scope that outlives the screen (the
    // window keeps All Samples' model, which a large library takes long to
    // build): the screen starts over on it with no search and the default
    // sort, and leaves it behind when it goes.
    LibraryView(library::LibraryStore &store, audio::PreviewPlayer &player, SampleTableModel &model,
                QWidget *parent = nullptr);
    ~LibraryView() override;

    const library::LibraryScope &scope() const { return m_scope; }
    QString title() const;
    QString subtitle() const;

    // The selected samples' ids (some may no longer be shown by the search).
    const QSet<QUuid> &selection() const { return m_selection; }
    void setSelection(const QSet<QUuid> &ids);

    void setQuery(const QString &query);
    // A screen kept while others show is shown again as a new one would be:
    // no search, newest first, nothing selected, the inspector shown, and
    // the questions it asked before gone.
    void startOver();
    // A screen kept for the scoped lists shows another scope as a new screen
    // would (startOver()); its rows come from a worker in a large library.
    // Only for a screen with a model of its own.
    void showScope(const library::LibraryScope &scope);
    // A kept screen hidden while others show: its rows are dropped and it
    // no longer follows the store, until showScope().
    void park();
    bool isLoading() const;
    bool isInspectorShown() const;
    void setInspectorShown(bool shown);

    // Asks to delete these samples (nothing for none); Delete in the dialog
    // removes them.
    void requestDelete(const QSet<QUuid> &ids);
    // Asks for a tag to add to these samples.
    void requestNewTag(const QSet<QUuid> &ids);
    // The menu the table opens on these rows.
    SampleContextMenu *makeContextMenu(const QSet<QUuid> &ids, QWidget *parent = nullptr);
    // Imports audio files into the scope: its folder, and its tag as well.
    void importDropped(const QStringList &paths);

    SampleTableModel *model() const { return m_model; }
    SampleTableView *table() const { return m_table; }
    SampleInspector *inspector() const { return m_inspector; }
    QLineEdit *searchField() const { return m_search; }
    QToolButton *importButton() const { return m_import; }
    QToolButton *deleteButton() const { return m_delete; }
    QToolButton *inspectorButton() const { return m_inspectorToggle; }
    QProgressBar *importProgress() const { return m_progress; }
    QWidget *emptyState() const { return m_empty; }
    bool isShowingEmptyState() const;
    QMessageBox *deleteDialog() const;
    QDialog *newTagDialog() const;
    QWidget *dropHighlight() const { return m_dropHighlight; }

Q_SIGNALS:
    void loadingChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Narrows the inspector from its ideal width towards its minimum as far
    // as the table lacks room to show every column, unless the user has
    // dragged it.
    void fitInspector();
    QWidget *makeHeader();
    QWidget *makeEmptyState();
    void updateEmptyState();
    void updateImportTip();
    void updateHeader();
    void updateBody();
    void updateImporting();
    void rowsRebuilt();
    // Notes the row the inspector's edit starts from, for rowsRebuilt() to
    // keep it in view as the edit moves it.
    void followEdit();
    void selectionEdited(const QSet<QUuid> &ids);
    void keepOnlySelected();
    // What the table shows selected after its rows or the selection were
    // set anew.
    void takeShownSelection();
    void selectionDidChange();
    void preview(const QUuid &id);
    void confirmDelete();

    library::LibraryStore &m_store;
    audio::PreviewPlayer &m_player;
    library::LibraryScope m_scope;

    QSet<QUuid> m_selection;
    // The selected samples the table shows: all that the inspector, Delete
    // and the toolbar act on.
    QSet<QUuid> m_shownSelection;
    QSet<QUuid> m_pendingDelete;
    QSet<QUuid> m_newTagTargets;

    SampleTableModel *m_model = nullptr;
    SampleTableView *m_table = nullptr;
    SampleInspector *m_inspector = nullptr;
    QSplitter *m_splitter = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyIcon = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyText = nullptr;
    QPushButton *m_emptyImport = nullptr;
    QVBoxLayout *m_emptyColumn = nullptr;
    bool m_ownsModel = false;
    // The user dragged the inspector's edge on this screen: its width stays.
    bool m_inspectorDragged = false;
    // The row of the edit in course and where it was, until the events
    // posted meanwhile are handled.
    QPersistentModelIndex m_followed;
    int m_followedRow = -1;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QLineEdit *m_search = nullptr;
    QProgressBar *m_progress = nullptr;
    QToolButton *m_import = nullptr;
    QToolButton *m_delete = nullptr;
    QToolButton *m_inspectorToggle = nullptr;
    DropHighlight *m_dropHighlight = nullptr;
    QPointer<QMessageBox> m_deleteDialog;
    QPointer<QDialog> m_newTagDialog;
};

} // namespace tarnwick::gui::samples
