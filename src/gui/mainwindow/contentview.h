#pragma once

#include "gui/common/sidebaritem.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>

class QSplitter;
class QStackedWidget;
class QUndoStack;

namespace tarnwick::audio {
class PreviewPlayer;
}
namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui::sidebar {
class SidebarView;
}

namespace tarnwick::gui {
namespace samples {
class LibraryView;
class SampleTableModel;
}
namespace seteditor {
class SetView;
}
namespace sources {
class SourcesView;
}
class WindowGroup;
} // namespace tarnwick::gui

namespace tarnwick::gui::mainwindow {

class ErrorBanner;
class SplashOverlay;
class WorkNote;

// The content of every main window: the sidebar on the left and, on the
// right, the screen for the sidebar's selection; over them the launch splash,
// a note while the library loads and the library's error banners. The window keeps the store's import folder
// in step with its selection while it is the group's serving window, and
// moves its selection away from a folder, set or recording that is gone.
class ContentView : public QWidget
{
    Q_OBJECT
public:
    ContentView(library::LibraryStore &store, audio::PreviewPlayer &player, WindowGroup &group,
                QWidget *parent = nullptr);
    ~ContentView() override;

    library::LibraryStore &store() const { return m_store; }
    audio::PreviewPlayer &player() const { return m_player; }

    // None is shown like allSamples.
    const std::optional<SidebarItem> &selection() const { return m_selection; }
    SidebarItem shownItem() const { return m_selection.value_or(SidebarItem::allSamples()); }
    void setSelection(std::optional<SidebarItem> selection);

    QWidget *sidebar() const;
    sidebar::SidebarView *sidebarView() const { return m_sidebar; }
    QWidget *detail() const { return m_detail; }
    SplashOverlay *splash() const { return m_splash; }
    ErrorBanner *loadErrorBanner() const { return m_loadBanner; }
    ErrorBanner *saveErrorBanner() const { return m_saveBanner; }
    // The set imports this window started, and what a quit waits for.
    WorkNote *workNote() const { return m_workNote; }
    // While a quit waits: what it waits for; none otherwise.
    void setQuitNote(const std::optional<QString> &text);
    // Shown, over the disabled sidebar and screen, while the library is
    // still loading.
    QWidget *loadingNote() const { return m_loadingNote; }
    QMessageBox *previousLibraryOffer() const { return m_offer; }
    // The window's undo history of slot edits; it outlives the screens that
    // fill it.
    QUndoStack *undoStack() const { return m_undoStack; }

    // Where samples imported from this window go: the selected folder, or
    // none (the top level).
    std::optional<QUuid> importFolder() const;
    // Writes the store's import folder from this window's selection, when
    // this is the serving window.
    void applyImportFolder();

    // Leaves the window group: the window is closing.
    void leaveGroup();

Q_SIGNALS:
    void selectionChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Gives the sidebar its least and, until the user drags it, its ideal
    // width for the window's width and font.
    void fitSidebar();
    void selectionDidChange();
    QWidget *makeDetail(const SidebarItem &item);
    void showDetail();
    // Parks `screen` where it is one of the kept screens; false otherwise.
    bool parkKept(QWidget *screen);
    void repairFolder();
    void repairSource();
    void repairSet();
    void updateBanners();
    void updateSetImports();
    void updateLoading();
    // Makes the kept screens not made yet, one a turn while the window is
    // idle, so that opening one for the first time only shows it.
    void prepareKeptScreens();
    void offerEarlierLibrary();
    void layoutOverlays();
    void syncSidebar();

    library::LibraryStore &m_store;
    audio::PreviewPlayer &m_player;
    QPointer<WindowGroup> m_group;
    std::optional<SidebarItem> m_selection = SidebarItem::allSamples();
    // The item the detail screen was built for; a screen keyed by another
    // item is built afresh or, where one is kept, started over.
    std::optional<SidebarItem> m_detailKey;

    QUndoStack *m_undoStack = nullptr;
    QSplitter *m_splitter = nullptr;
    // The user set the sidebar's width: it is kept.
    bool m_sidebarDragged = false;
    sidebar::SidebarView *m_sidebar = nullptr;
    QStackedWidget *m_detailStack = nullptr;
    QWidget *m_detail = nullptr;
    QWidget *m_banners = nullptr;
    ErrorBanner *m_loadBanner = nullptr;
    ErrorBanner *m_saveBanner = nullptr;
    WorkNote *m_workNote = nullptr;
    QWidget *m_loadingNote = nullptr;
    // All Samples' table model, kept while other screens show: building it
    // again for a large library would hold up every return to All Samples.
    samples::SampleTableModel *m_allSamplesModel = nullptr;
    // All Samples' screen, kept in the stack while other screens show and
    // started over on every return: making its table, header and inspector
    // again takes longer than a frame.
    QPointer<samples::LibraryView> m_allSamplesView;
    // The screen of folders and tags, kept the same way: each one shown
    // starts it over on its own scope.
    QPointer<samples::LibraryView> m_scopedView;
    // The set editor, kept the same way for every set.
    QPointer<seteditor::SetView> m_setView;
    // The list of recordings, kept the same way.
    QPointer<sources::SourcesView> m_sourcesView;
    SplashOverlay *m_splash = nullptr;
    QPointer<QMessageBox> m_offer;
    bool m_shownOnce = false;
    bool m_preparing = false;
};

} // namespace tarnwick::gui::mainwindow
