/*
 * Gives the sidebar tests a fixture that shows one sidebar in a window, over a store kept in a
 * temporary folder. SetUp points the settings at that folder, then makes the store, the window and
 * the view in that order, and TearDown takes them down the other way round. A selection made in
 * the view goes out through callbacks into m_selection and comes back through syncSelection. The
 * helpers make records, read rows and send drag events straight to the viewport.
 */
#pragma once

#include "gui/common/dragpayload.h"
#include "gui/sidebar/namedialog.h"
#include "gui/sidebar/sectionheader.h"
#include "gui/sidebar/sidebarview.h"
#include "library/librarystore.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QPointer>
#include <QVBoxLayout>

#include "support/samplerecord.h"
#include "support/printers.h"

#include "support/storetesting.h"

#include <gtest/gtest.h>

#include <memory>

namespace tarnwick::testing {

using SidebarStore = TestStore;

// A sidebar over a real store in a temporary folder, in a window of its
// own, with the selection a main window would keep.
class SidebarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QCoreApplication::setOrganizationName(QStringLiteral("TarnwickTests"));
        QCoreApplication::setApplicationName(QStringLiteral("sidebar-tests"));
        // Both formats are redirected before the store and the view are made, because setPath does
        // not move QSettings objects that already exist.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("settings")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("settings")));
        m_store = std::make_unique<SidebarStore>(m_dir.filePath(QStringLiteral("Quenlo")));
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = makeSidebar(m_window.get(), m_selection);
        layout->addWidget(m_view);
        m_window->resize(320, 900);
        m_window->show();
        // drop() works from row geometry, which needs a window that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void TearDown() override
    {
        // The view refers to the store and to m_selection, so the window that owns it goes first;
        // events still queued are then delivered while the store exists. m_view dangles from here
        // on.
        m_window.reset();
        QCoreApplication::processEvents();
        m_store.reset();
    }

    gui::sidebar::SidebarView *makeSidebar(QWidget *parent, std::optional<gui::SidebarItem> &selection)
    {
        // As a main window does: the selection changes, then the sidebar shows it.
        auto holder = std::make_shared<QPointer<gui::sidebar::SidebarView>>();
        // The set callback needs the view that is only now being constructed, so it reaches it
        // through `holder`, filled in afterwards; until then it stores the selection without
        // syncing. The QPointer turns null once the view is destroyed. `selection` is captured by
        // reference and has to outlive the view.
        auto *view = new gui::sidebar::SidebarView(*m_store,
                                          {.get = [&selection] { return selection; },
                                           .set =
                                               [&selection, holder](std::optional<gui::SidebarItem> item) {
                                                   selection = std::move(item);
                                                   if (*holder)
                                                       (*holder)->syncSelection();
                                               }},
                                          parent);
        *holder = view;
        // As a child of the view the tester goes when the view goes; Fatal ends the run at the
        // first broken model rule.
        new QAbstractItemModelTester(view->sidebarModel(), QAbstractItemModelTester::FailureReportingMode::Fatal, view);
        return view;
    }

    SidebarStore &store() { return *m_store; }
    gui::sidebar::SidebarView &view() { return *m_view; }
    gui::sidebar::SidebarModel &model() { return *m_view->sidebarModel(); }
    QString at(const QString &name) const { return m_dir.filePath(name); }

    static library::Sample sample(const QString &name, std::optional<QUuid> folder = std::nullopt,
                                  std::vector<QString> tags = {})
    {
        return sampleRecord(name, 1.0, std::move(tags), folder);
    }

    static library::Folder folder(const QString &name, std::optional<QUuid> parent = std::nullopt)
    {
        // Each call makes a new id, and the record is in no store until a test puts it there.
        return {QUuid::createUuid(), name, parent};
    }

    // Titles of the rows below `parent` (the sections for none).
    QStringList titles(const QModelIndex &parent = {}) const
    {
        QStringList result;
        const QAbstractItemModel *m = m_view->model();
        for (int r = 0; r < m->rowCount(parent); ++r)
            result << m->index(r, 0, parent).data().toString();
        return result;
    }

    // A row without a count reads as 0, since toLongLong gives 0 for an empty variant.
    qint64 count(const QModelIndex &index) const { return index.data(gui::sidebar::SidebarModel::CountRole).toLongLong(); }

    // Drops the items as text on the row, as the sample table and the
    // sidebar drag them; whether the row took them.
    bool drop(const QModelIndex &index, QMimeData *mime)
    {
        EXPECT_TRUE(index.isValid());
        // A row under a collapsed parent has an empty rectangle, and the centre of one scrolled
        // out of sight lies outside the viewport, so both are put right before the position is
        // taken.
        m_view->expandAll();
        m_view->scrollTo(index);
        const QPoint pos = m_view->visualRect(index).center();
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        // Enter, move over the row, drop: the row's own verdict shows while
        // moving, and the drop itself decides.
        QDragEnterEvent enter(pos, actions, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view->viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDragMoveEvent move(pos, actions, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view->viewport(), &move);
        m_lastMoveAccepted = move.isAccepted();
        // Sent even after a refused move, so that a test can compare m_lastMoveAccepted with the
        // result returned here.
        QDropEvent event(QPointF(pos), actions, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view->viewport(), &event);
        // The events only borrow the payload. It has to come from the heap, and the caller may not
        // use it after this call.
        delete mime;
        return event.isAccepted();
    }
    bool drop(const QModelIndex &index, const QStringList &items) { return drop(index, gui::DragPayload::make(items)); }

    QTemporaryDir m_dir;
    std::unique_ptr<SidebarStore> m_store;
    std::unique_ptr<QWidget> m_window;
    gui::sidebar::SidebarView *m_view = nullptr;
    std::optional<gui::SidebarItem> m_selection = gui::SidebarItem::allSamples();
    // Whether the row looked as if it would take the last drop.
    bool m_lastMoveAccepted = false;
};

} // namespace tarnwick::testing
