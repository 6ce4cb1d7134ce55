#pragma once

#include "gui/common/screenheader.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QStackedWidget;
class QTableView;
class QToolButton;

namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui::sources {

class SourceTableModel;

// The detail screen of the library's source recordings: a sortable table
// filtered by a search text and one tag, or an empty state with an import
// button; importing, opening, tagging and deleting recordings; files dropped
// on it become recordings, and a drop that adds exactly one opens it.
class SourcesView : public QWidget
{
    Q_OBJECT
    // The samples cut from each recording are still being counted.
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
public:
    using OpenAction = std::function<void(const QUuid &)>;

    SourcesView(library::LibraryStore &store, OpenAction onOpen, QWidget *parent = nullptr);
    ~SourcesView() override;

    QString title() const;
    bool isLoading() const;
    // A screen kept while others show is shown again as a new one would be:
    // no search or tag filter, newest first, nothing selected, the questions
    // it asked before gone.
    void startOver();
    // Hidden while others show: the cut counts wait until startOver().
    void park();
    // The count of all recordings, whatever the filters leave.
    QString subtitle() const;

    const QSet<QUuid> &selection() const { return m_selection; }
    void setSelection(const QSet<QUuid> &ids);
    void setQuery(const QString &query);
    const std::optional<QString> &tagFilter() const;
    void setTagFilter(const std::optional<QString> &tag);

    // Opens the recording in the source editor.
    void open(const QUuid &id);
    // Asks to delete these recordings (nothing for none).
    void requestDelete(const QSet<QUuid> &ids);
    // Asks for tags to add to these recordings.
    void requestNewTag(const QSet<QUuid> &ids);
    // The menu the table opens on these rows; empty for none.
    QMenu *makeContextMenu(const QSet<QUuid> &ids, QWidget *parent = nullptr);
    // The tag filter's menu as it reads now.
    QMenu *tagFilterMenu() const;
    // Imports the files as recordings and opens the one recording added.
    void importDropped(const QStringList &paths);

    SourceTableModel *model() const { return m_model; }
    QTableView *table() const { return m_table; }
    QLineEdit *searchField() const { return m_search; }
    QToolButton *tagFilterButton() const { return m_tagButton; }
    QToolButton *importButton() const { return m_import; }
    QToolButton *openButton() const { return m_open; }
    QToolButton *deleteButton() const { return m_delete; }
    QProgressBar *importProgress() const { return m_progress; }
    QWidget *emptyState() const { return m_empty; }
    bool isShowingEmptyState() const;
    QMessageBox *deleteDialog() const;
    QDialog *newTagDialog() const;
    QWidget *dropHighlight() const { return m_dropHighlight; }

Q_SIGNALS:
    void loadingChanged();

private:
    QWidget *makeHeader();
    QWidget *makeEmptyState();
    void updateHeader();
    void updateTagFilter();
    void rowsRebuilt();
    void selectionEdited();
    void selectionDidChange();
    void deletePending(bool keepSamples);

    library::LibraryStore &m_store;
    OpenAction m_onOpen;

    QSet<QUuid> m_selection;
    QSet<QUuid> m_pendingDelete;
    QSet<QUuid> m_newTagTargets;
    bool m_restoring = false;

    SourceTableModel *m_model = nullptr;
    QTableView *m_table = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QLineEdit *m_search = nullptr;
    QProgressBar *m_progress = nullptr;
    QToolButton *m_tagButton = nullptr;
    QMenu *m_tagMenu = nullptr;
    QToolButton *m_import = nullptr;
    QToolButton *m_open = nullptr;
    QToolButton *m_delete = nullptr;
    DropHighlight *m_dropHighlight = nullptr;
    QPointer<QMessageBox> m_deleteDialog;
    QPointer<QDialog> m_newTagDialog;
};

} // namespace tarnwick::gui::sources
