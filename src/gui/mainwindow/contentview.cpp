/*
 * Shows a main window's sidebar and the screen for its selection, with notes and banners laid over
 * them. Changes of selection go through setSelection(), which updates the import folder, the
 * screen and the sidebar in turn and then signals. Screens that are slow to build are kept in the
 * stack and parked when left, while a recording's editor is made anew each time. Changes in the
 * store arrive as signals: they move the selection off records that are gone, and refresh the
 * overlays, which layoutOverlays() places by hand. Only the window group's serving window writes
 * the store's import folder.
 */
#include "gui/mainwindow/contentview.h"

#include "gui/common/fontpoints.h"
#include "gui/common/windowgroup.h"
#include "gui/mainwindow/errorbanner.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/mainwindow/worknote.h"
#include "gui/mainwindow/previouslibraryoffer.h"
#include "gui/mainwindow/splashoverlay.h"
#include "gui/samples/libraryview.h"
#include "gui/samples/sampletablemodel.h"
#include "gui/seteditor/setview.h"
#include "gui/sidebar/sidebarview.h"
#include "gui/sources/sourceeditorview.h"
#include "gui/sources/sourcesview.h"
#include "library/librarystore.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace tarnwick::gui::mainwindow {

namespace {

constexpr int kBannerMargin = 16;
constexpr int kBannerSpacing = 8;
constexpr int kBannerMaxWidth = 720;
// The sidebar's least and ideal widths, in points.
constexpr int kSidebarLeast = 190;
constexpr int kSidebarIdeal = 220;

// The pointer aims into `records`, so it holds only until that vector changes; null means no
// record has the id.
template <typename Record>
const Record *findRecord(const std::vector<Record> &records, const QUuid &id)
{
    const auto it = std::find_if(records.begin(), records.end(), [&](const Record &r) { return r.id == id; });
    return it == records.end() ? nullptr : &*it;
}

} // namespace

ContentView::ContentView(library::LibraryStore &store, audio::PreviewPlayer &player, WindowGroup &group,
                         QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_player(player)
    , m_group(&group)
{
    m_undoStack = new QUndoStack(this);
    m_undoStack->setObjectName(QStringLiteral("undoStack"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    layout->addWidget(m_splitter);

    // A choice in the sidebar takes the same setSelection() path as a change made anywhere else,
    // so both have the same effects.
    m_sidebar = new sidebar::SidebarView(m_store,
                                         {.get = [this] { return m_selection; },
                                          .set = [this](std::optional<SidebarItem> item) { setSelection(std::move(item)); }},
                                         m_splitter);
    // With several windows, the folder chooser opens on the serving one only.
    m_sidebar->setServingCheck([this] { return m_group && m_group->isServer(this); });

    m_detailStack = new QStackedWidget(m_splitter);
    m_detailStack->setObjectName(QStringLiteral("detail"));
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_detailStack);
    // Extra width goes to the screen; the sidebar keeps its own until fitSidebar() or the user
    // changes it.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({kSidebarIdeal, 1100});
    // The splitter sends this when its handle is moved, not on setSizes(), so the resizing in
    // fitSidebar() does not count as a drag.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { m_sidebarDragged = true; });
    fitSidebar();

    m_loadBanner = new ErrorBanner(this);
    m_loadBanner->setObjectName(QStringLiteral("loadErrorBanner"));
    m_loadBanner->hide();
    m_saveBanner = new ErrorBanner(this);
    m_saveBanner->setObjectName(QStringLiteral("saveErrorBanner"));
    m_saveBanner->hide();
    m_workNote = new WorkNote(this);

    m_loadingNote = new QWidget(this);
    m_loadingNote->setObjectName(QStringLiteral("loadingNote"));
    m_loadingNote->setAutoFillBackground(true);
    m_loadingNote->setBackgroundRole(QPalette::Window);
    auto *noteLayout = new QVBoxLayout(m_loadingNote);
    noteLayout->setContentsMargins(24, 18, 24, 18);
    auto *noteText = new QLabel(tr("Loading the library…"), m_loadingNote);
    noteText->setAlignment(Qt::AlignCenter);
    noteLayout->addWidget(noteText);
    auto *noteBar = new QProgressBar(m_loadingNote);
    // An empty range makes the bar a busy indicator, as no share of the load is known here.
    noteBar->setRange(0, 0);
    noteBar->setTextVisible(false);
    noteBar->setAccessibleName(tr("Loading the library"));
    noteLayout->addWidget(noteBar);
    m_loadingNote->hide();

    m_splash = new SplashOverlay(this);

    using library::LibraryStore;
    connect(&m_store, &LibraryStore::foldersChanged, this, &ContentView::repairFolder);
    connect(&m_store, &LibraryStore::sourcesChanged, this, &ContentView::repairSource);
    connect(&m_store, &LibraryStore::setsChanged, this, &ContentView::repairSet);
    connect(&m_store, &LibraryStore::loadErrorChanged, this, &ContentView::updateBanners);
    connect(&m_store, &LibraryStore::saveErrorChanged, this, &ContentView::updateBanners);
    connect(&m_store, &LibraryStore::loadingChanged, this, &ContentView::updateLoading);
    connect(m_sidebar, &sidebar::SidebarView::setImportsChanged, this, &ContentView::updateSetImports);

    // Connected before group.add() below, so a change of server that comes with joining is heard
    // too.
    connect(&group, &WindowGroup::serverChanged, this, [this] {
        if (m_group && m_group->isServer(this))
            applyImportFolder();
    });
    // The focus window is null when the application loses the focus; the group then hears nothing
    // and the last server stays.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focused) {
        if (focused && m_group && window()->windowHandle() == focused)
            m_group->activated(this);
    });
    // The window that opened last serves, and its selection, All Samples,
    // sets the import folder.
    group.add(this);

    // The signals connected above tell only of later changes, so the state the store is already in
    // is applied once by hand.
    showDetail();
    syncSidebar();
    updateBanners();
    updateLoading();
}

ContentView::~ContentView()
{
    // Does nothing if the window already left the group when it closed, since m_group is null by
    // then.
    leaveGroup();
}

QWidget *ContentView::sidebar() const
{
    return m_sidebar;
}

void ContentView::leaveGroup()
{
    if (WindowGroup *group = m_group) {
        // Cleared before the group is told, so whatever runs during the removal finds no group
        // here and cannot write the import folder for a window that is leaving.
        m_group.clear();
        group->disconnect(this);
        group->remove(this);
    }
}

void ContentView::setSelection(std::optional<SidebarItem> selection)
{
    // An unchanged selection stops here, so writing back the same item starts no new round of
    // updates and signals.
    if (m_selection == selection)
        return;
    m_selection = std::move(selection);
    selectionDidChange();
}

void ContentView::selectionDidChange()
{
    applyImportFolder();
    showDetail();
    syncSidebar();
    // Sent last, so listeners find the import folder, the screen and the sidebar already in step
    // with the new selection.
    Q_EMIT selectionChanged();
}

std::optional<QUuid> ContentView::importFolder() const
{
    if (m_selection && m_selection->kind == SidebarItem::Kind::folder)
        return m_selection->id;
    return std::nullopt;
}

void ContentView::applyImportFolder()
{
    // One import folder serves the whole application: the serving window's.
    if (m_group && m_group->isServer(this))
        m_store.setImportFolderID(importFolder());
}

// Returns the screen for `item`: a kept one, started over or turned to the item, or else a new
// one. New screens are made without a parent, so the caller must add them to the stack, which then
// owns them. This changes neither m_detail nor m_detailKey, which lets prepareKeptScreens() use it
// without touching what is shown.
QWidget *ContentView::makeDetail(const SidebarItem &item)
{
    using Kind = SidebarItem::Kind;
    using library::LibraryScope;
    switch (item.kind) {
    case Kind::allSamples:
        if (m_allSamplesView) {
            m_allSamplesView->startOver();
            return m_allSamplesView;
        }
        // The model belongs to this view, not to the screen that uses it, so it is made once at
        // most.
        if (!m_allSamplesModel)
            m_allSamplesModel = new samples::SampleTableModel(m_store, LibraryScope::all(), this);
        m_allSamplesView = new samples::LibraryView(m_store, m_player, *m_allSamplesModel);
        return m_allSamplesView;
    case Kind::folder:
    case Kind::tag: {
        const LibraryScope scope =
            item.kind == Kind::folder ? LibraryScope::folder(item.id) : LibraryScope::tag(item.tag);
        if (m_scopedView) {
            m_scopedView->showScope(scope);
            return m_scopedView;
        }
        m_scopedView = new samples::LibraryView(m_store, m_player, scope);
        return m_scopedView;
    }
    case Kind::set:
        if (m_setView) {
            m_setView->showSet(item.id);
            return m_setView;
        }
        m_setView = new seteditor::SetView(m_store, m_player, m_undoStack, item.id,
                                           [this](const QUuid &id) { setSelection(SidebarItem::set(id)); });
        return m_setView;
    case Kind::sources:
        if (m_sourcesView) {
            m_sourcesView->startOver();
            return m_sourcesView;
        }
        // A drop's import may open its recording after the list is gone.
        m_sourcesView = new sources::SourcesView(m_store, [window = QPointer<ContentView>(this)](const QUuid &id) {
            if (window)
                window->setSelection(SidebarItem::source(id));
        });
        return m_sourcesView;
    case Kind::source:
        // Not kept in a member: showDetail() deletes this editor when another screen takes its
        // place.
        return new sources::SourceEditorView(m_store, m_player, item.id,
                                             [this] { setSelection(SidebarItem::sources()); });
    }
    // Not a kind of item: shown like All Samples.
    return new samples::LibraryView(m_store, m_player, LibraryScope::all());
}

void ContentView::showDetail()
{
    const SidebarItem key = shownItem();
    // The test of m_detail lets a screen be built where none is there yet, whatever the key says.
    if (m_detailKey == key && m_detail)
        return;
    QWidget *previous = m_detail;
    m_detail = makeDetail(key);
    m_detailKey = key;
    // A kept screen is usually in the stack already and must not be added a second time.
    if (m_detailStack->indexOf(m_detail) < 0)
        m_detailStack->addWidget(m_detail);
    m_detailStack->setCurrentWidget(m_detail);
    // Going from a folder to a tag reuses one widget, so `previous` is also the new screen and
    // must be neither parked nor deleted. Going from a folder to a set parks the folder's screen.
    // All Samples is left as it is, and starts over on its return.
    if (!previous || previous == m_detail || previous == m_allSamplesView || parkKept(previous))
        return;
    m_detailStack->removeWidget(previous);
    // Deleted later, not at once, because the change may come from a callback of this very screen,
    // as when a recording's editor goes back to the list.
    previous->deleteLater();
}

bool ContentView::parkKept(QWidget *screen)
{
    // The kept screens wait, emptied, for their next showing.
    if (screen == m_scopedView) {
        m_scopedView->park();
        return true;
    }
    if (screen == m_setView) {
        m_setView->park();
        return true;
    }
    if (screen == m_sourcesView) {
        m_sourcesView->park();
        return true;
    }
    return false;
}

void ContentView::syncSidebar()
{
    m_sidebar->syncSelection();
}

void ContentView::repairFolder()
{
    // Other kinds of selection are left alone. With the folder gone, All Samples is shown and the
    // import folder becomes none, through setSelection().
    if (m_selection && m_selection->kind == SidebarItem::Kind::folder && !findRecord(m_store.folders(), m_selection->id))
        setSelection(SidebarItem::allSamples());
}

void ContentView::repairSource()
{
    // A recording that is gone leads back to the list of recordings, not to All Samples.
    if (m_selection && m_selection->kind == SidebarItem::Kind::source && !findRecord(m_store.sources(), m_selection->id))
        setSelection(SidebarItem::sources());
}

void ContentView::repairSet()
{
    if (m_selection && m_selection->kind == SidebarItem::Kind::set && !findRecord(m_store.sets(), m_selection->id))
        setSelection(SidebarItem::allSamples());
}

void ContentView::updateBanners()
{
    const auto &loadError = m_store.loadError();
    m_loadBanner->setText(loadError.value_or(QString()));
    m_loadBanner->setVisible(loadError.has_value());
    // The store's line already reads "Couldn't save library: " and the reason.
    const auto &saveError = m_store.saveError();
    m_saveBanner->setText(saveError.value_or(QString()));
    m_saveBanner->setVisible(saveError.has_value());
    layoutOverlays();
}

void ContentView::setQuitNote(const std::optional<QString> &text)
{
    // Nothing to do when the note already shows this text, or when there is no text and none is
    // shown.
    if (text ? m_workNote->quittingText() == *text : m_workNote->quittingText().isEmpty())
        return;
    m_workNote->setQuitting(text);
    layoutOverlays();
}

void ContentView::updateSetImports()
{
    const auto &imports = m_sidebar->setImports();
    std::optional<WorkNote::Progress> progress;
    // All imports share one line: with 3 of 10 and 4 of 5 files done it reads "Importing 2 sets… 7
    // of 15 files". With no import running, `progress` stays empty and is passed on so.
    if (!imports.empty()) {
        qint64 done = 0;
        qint64 total = 0;
        for (const auto &running : imports) {
            done += running.done;
            total += running.total;
        }
        const QString what = imports.size() == 1
                                 ? QStringLiteral("Importing the set \u201C") + imports.front().name
                                       + QStringLiteral("\u201D\u2026")
                                 : QStringLiteral("Importing %1 sets\u2026").arg(imports.size());
        progress = WorkNote::Progress{what + QStringLiteral(" ") + QString::number(done) + QStringLiteral(" of ")
                                          + QString::number(total) + (total == 1 ? QStringLiteral(" file")
                                                                                 : QStringLiteral(" files")),
                                      done, total};
    }
    m_workNote->setProgress(progress);
    layoutOverlays();
}

void ContentView::updateLoading()
{
    // Nothing is edited before the library is in: the sidebar and the
    // screen take no input until then.
    const bool loading = m_store.isLoading();
    // Disabling the splitter disables the sidebar and the screens inside it; the loading note is
    // its sibling and stays enabled.
    m_splitter->setEnabled(!loading);
    m_loadingNote->setVisible(loading);
    layoutOverlays();
    // m_preparing is not set back, so the chain of prepareKeptScreens() calls starts once, even if
    // the library loads again.
    if (!loading && !m_preparing) {
        m_preparing = true;
        QTimer::singleShot(0, this, &ContentView::prepareKeptScreens);
    }
}

void ContentView::prepareKeptScreens()
{
    // Each screen is made in a turn of its own, and waits parked, as one
    // left does.
    std::optional<SidebarItem> item;
    // The set editor needs a real set to open on, so without one it is passed over and made when
    // first shown. The folder screen gets a null id, as it is only built here and turned to a real
    // scope later.
    if (!m_setView && !m_store.sets().empty())
        item = SidebarItem::set(m_store.sets().front().id);
    else if (!m_scopedView)
        item = SidebarItem::folder(QUuid());
    else if (!m_sourcesView)
        item = SidebarItem::sources();
    // The chain ends when no screen is left to make. It does end, since each turn fills the
    // pointer it found empty.
    if (!item)
        return;
    QWidget *screen = makeDetail(*item);
    // The constructor has already put a screen in the stack, so adding another does not change
    // which one is shown.
    m_detailStack->addWidget(screen);
    parkKept(screen);
    QTimer::singleShot(0, this, &ContentView::prepareKeptScreens);
}

void ContentView::layoutOverlays()
{
    // Asks isHidden(), not isVisible(): before the window is first shown its children are not
    // visible, yet those not hidden must still be placed.
    if (!m_loadingNote->isHidden()) {
        const QSize size = m_loadingNote->sizeHint().expandedTo(QSize(280, 0));
        m_loadingNote->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                                   size.height());
        m_loadingNote->raise();
    }
    const int maxWidth = std::min(width() - 2 * kBannerMargin, kBannerMaxWidth);
    // The overlays pile up from the bottom edge. In a view 600 high `bottom` starts at 584; a note
    // 40 high then sits at 544, and the next overlay ends at 536.
    int bottom = height() - kBannerMargin;
    if (!m_workNote->isHidden()) {
        // At least 360 wide where there is room: in a view 300 wide the limit is 268, and that
        // wins. The outer max keeps the width from going negative in a view narrower than its
        // margins.
        const int w = std::max(std::min(std::max(m_workNote->sizeHint().width(), 360), maxWidth), 0);
        // heightForWidth() gives -1 for a widget whose height does not depend on its width; the
        // size hint serves then.
        const int h = m_workNote->heightForWidth(w) > 0 ? m_workNote->heightForWidth(w) : m_workNote->sizeHint().height();
        m_workNote->setGeometry((width() - w) / 2, bottom - h, w, h);
        m_workNote->raise();
        bottom -= h + kBannerSpacing;
    }
    // The save banner is placed first, so it lies below the load banner when both show.
    for (ErrorBanner *banner : {m_saveBanner, m_loadBanner}) {
        if (banner->isHidden())
            continue;
        const int w = std::max(std::min(banner->idealWidth(), maxWidth), 0);
        const int h = banner->heightForWidth(w);
        banner->setGeometry((width() - w) / 2, bottom - h, w, h);
        banner->raise();
        bottom -= h + kBannerSpacing;
    }
    // The launch card stays above everything while it shows.
    m_splash->raise();
}

void ContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitSidebar();
    layoutOverlays();
}

void ContentView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A new font need not change the view's size, so no resize event can be counted on to refit
    // the sidebar.
    if (event->type() == QEvent::FontChange)
        fitSidebar();
}

void ContentView::fitSidebar()
{
    // The sidebar's widths follow the desktop's font, but take no larger a
    // share of the window than the design's usual window gives them: a
    // window narrower than that in a larger font is short of room, and the
    // screen beside the sidebar, whose table would scroll sideways, comes
    // first. Under a 13-pixel font, or at the usual size in pixels, they are
    // the design's own.
    const int window = width();
    const int usual = MainWindow::kDefaultSize.width();
    // In a window 1.5 times the usual width, 220 points may grow to 330: a font width of 264 is
    // taken as it is, one of 400 is cut to 330. In a window half as wide as usual the limit stays
    // at 220, not 110.
    const auto share = [&](int points) {
        const int shared = int(std::lround(double(points) * window / usual));
        return std::min(fontPoints(points, font()), std::max(points, shared));
    };
    const int least = share(kSidebarLeast);
    if (m_sidebar->minimumWidth() != least)
        m_sidebar->setMinimumWidth(least);
    if (m_sidebarDragged)
        return;
    // The total is kept and only the split moves: 200 and 900 with an ideal of 220 become 220 and
    // 880. Before the splitter is laid out there may be no room, and nothing is set.
    const QList<int> sizes = m_splitter->sizes();
    const int room = sizes.value(0) + sizes.value(1);
    const int ideal = share(kSidebarIdeal);
    if (room > 0 && sizes.value(0) != ideal)
        m_splitter->setSizes({ideal, room - ideal});
}

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events come again whenever the window is hidden and shown, but the offer is started
    // once.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    QTimer::singleShot(0, this, &ContentView::offerEarlierLibrary);
}

void ContentView::offerEarlierLibrary()
{
    // The offer looks at the library, so it waits until the library is in.
    if (m_store.isLoading()) {
        // `once` is the connection's context, so deleting it ends the connection after one signal.
        // If the store is loading again by then, the new call waits afresh. As a child of this
        // view it also goes when the view does.
        auto *once = new QObject(this);
        connect(&m_store, &library::LibraryStore::loadingChanged, once, [this, once] {
            delete once;
            offerEarlierLibrary();
        });
        return;
    }
    m_offer = PreviousLibraryOffer::run(m_store, window());
}

} // namespace tarnwick::gui::mainwindow
