/*
 * Exercises SampleTableModel, the rows of the sample table: which samples a scope and a search let
 * through, in what order, and what each cell shows. The usual shape is to fill the fixture's
 * store, build a model over it, change the store, the query or the sort, and compare the rows with
 * a written list or with a second model made afresh. Later tests lower static limits so that rows,
 * or the measuring of names, come from a worker; those must wait on the event loop before reading
 * results, and must restore the limits because they outlive a model.
 */
#include "samplestest.h"

#include "gui/samples/sampletablemodel.h"
#include "library/format.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QMimeData>
#include <QSemaphore>
#include <QSignalSpy>
#include <QUrl>

#include <functional>
#include <limits>

using namespace tarnwick;
using namespace tarnwick::gui::samples;

namespace {

class SampleTableModelTest : public tarnwick::testing::SamplesTest
{
protected:
    // Reads the displayed text row by row through the model's own index and data calls, so the
    // result shows both the row order and what the name cell says. A model without rows gives an
    // empty list.
    QStringList names(const SampleTableModel &model)
    {
        QStringList result;
        for (int row = 0; row < model.rowCount(); ++row)
            result.append(model.index(row, SampleTableModel::nameColumn).data().toString());
        return result;
    }
};

} // namespace

TEST_F(SampleTableModelTest, SearchAndSort)
{
    // A braced list is evaluated left to right and sample() gives each call a later added date, so
    // "Kick 10" is the oldest and "HAT 02" the newest. The newest-first list below is this one
    // reversed.
    store().setSamples({
        sample(QStringLiteral("Kick 10"), 2.0, {QStringLiteral("808")}),
        sample(QStringLiteral("kick 2"), 0.5),
        sample(QStringLiteral("Snare"), 1.0, {QStringLiteral("acoustic")}),
        sample(QStringLiteral("Hat 1"), 0.25, {QStringLiteral("closed")}),
        sample(QStringLiteral("HAT 02"), 3.0),
    });
    struct Case
    {
        const char *what;
        QString query;
        int column;
        Qt::SortOrder order;
        QStringList expected;
    };
    const QStringList all = {QStringLiteral("HAT 02"), QStringLiteral("Hat 1"), QStringLiteral("Snare"),
                             QStringLiteral("kick 2"), QStringLiteral("Kick 10")};
    // Letter case is ignored and digits compare as numbers: 1 before 02, and 2 before 10. A plain
    // character comparison would put "HAT 02" before "Hat 1" and "Kick 10" before "kick 2".
    const QStringList byName = {QStringLiteral("Hat 1"), QStringLiteral("HAT 02"), QStringLiteral("kick 2"),
                                QStringLiteral("Kick 10"), QStringLiteral("Snare")};
    // A plain reversal is right here because no two names are equal; samples that tie don't swap
    // when the direction turns.
    QStringList byNameDown = byName;
    std::reverse(byNameDown.begin(), byNameDown.end());
    // Some rows match through a tag alone: "8" finds "Kick 10" by its tag "808", and "cous" finds
    // "Snare" by "acoustic". In the last case "a" is in Snare, Hat 1 and HAT 02 but in neither the
    // names nor the tags of the two kicks.
    const std::vector<Case> cases = {
        {"newest first at the start", {}, SampleTableModel::addedColumn, Qt::DescendingOrder, all},
        {"only spaces filter nothing", QStringLiteral("   \t "), SampleTableModel::addedColumn, Qt::DescendingOrder, all},
        {"names as a file manager sorts them", {}, SampleTableModel::nameColumn, Qt::AscendingOrder, byName},
        {"names descending", {}, SampleTableModel::nameColumn, Qt::DescendingOrder, byNameDown},
        {"any letter case", QStringLiteral("KICK"), SampleTableModel::nameColumn, Qt::AscendingOrder,
         {QStringLiteral("kick 2"), QStringLiteral("Kick 10")}},
        {"part of a tag", QStringLiteral("cous"), SampleTableModel::nameColumn, Qt::AscendingOrder,
         {QStringLiteral("Snare")}},
        {"padding trimmed", QStringLiteral(" hat\t"), SampleTableModel::nameColumn, Qt::AscendingOrder,
         {QStringLiteral("Hat 1"), QStringLiteral("HAT 02")}},
        {"name or tag", QStringLiteral("8"), SampleTableModel::nameColumn, Qt::AscendingOrder,
         {QStringLiteral("Kick 10")}},
        {"nothing matches", QStringLiteral("zzz"), SampleTableModel::nameColumn, Qt::AscendingOrder, {}},
        {"by length", {}, SampleTableModel::lengthColumn, Qt::AscendingOrder,
         {QStringLiteral("Hat 1"), QStringLiteral("kick 2"), QStringLiteral("Snare"), QStringLiteral("Kick 10"),
          QStringLiteral("HAT 02")}},
        {"by size on the device", {}, SampleTableModel::onVolcaColumn, Qt::DescendingOrder,
         {QStringLiteral("HAT 02"), QStringLiteral("Kick 10"), QStringLiteral("Snare"), QStringLiteral("kick 2"),
          QStringLiteral("Hat 1")}},
        {"oldest first", QStringLiteral("a"), SampleTableModel::addedColumn, Qt::AscendingOrder,
         {QStringLiteral("Snare"), QStringLiteral("Hat 1"), QStringLiteral("HAT 02")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SampleTableModel model(store(), library::LibraryScope::all());
        // Watches the model's signals and indexes and aborts the run on a breach of Qt's model
        // rules, so a test can fail here even when its final rows are right. Declared after the
        // model, so it goes first.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The sort is set before the search, so the filtered rows have to keep an order chosen
        // earlier.
        model.sort(c.column, c.order);
        model.setQuery(c.query);
        EXPECT_EQ(names(model), c.expected);
        // Counts what the scope holds before the search: still 5 for "zzz", which shows no row.
        EXPECT_EQ(model.scopeCount(), 5);
    }
}

TEST_F(SampleTableModelTest, EqualNamesKeepLibraryOrderBothWays)
{
    // The same name but for letter case, with another sample between them in the library, so the
    // order of the tied pair can't come from their being neighbours.
    const library::Sample first = sample(QStringLiteral("Same"));
    const library::Sample other = sample(QStringLiteral("Other"));
    const library::Sample second = sample(QStringLiteral("same"));
    store().setSamples({first, other, second});
    SampleTableModel model(store(), library::LibraryScope::all());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.sort(SampleTableModel::nameColumn, Qt::AscendingOrder);
    // Row 0 is "Other"; the tied pair follows in library order.
    EXPECT_EQ(model.idAt(1), first.id);
    EXPECT_EQ(model.idAt(2), second.id);
    model.sort(SampleTableModel::nameColumn, Qt::DescendingOrder);
    // Descending turns the groups round but not the samples within a tie. Reversing the ascending
    // rows outright would give second, first, other instead.
    EXPECT_EQ(model.idAt(0), first.id);
    EXPECT_EQ(model.idAt(1), second.id);
    EXPECT_EQ(model.idAt(2), other.id);
    // A search never matches across a name and a tag.
    store().addTag(QStringLiteral("x"), {other.id});
    // "Other" ends in r and now has the tag "x". Text joined with a null character between name
    // and tag would match this query, and text joined with nothing between would match "rx" below.
    model.setQuery(QStringLiteral("r") + QChar(0) + QStringLiteral("x"));
    EXPECT_EQ(model.rowCount(), 0);
    model.setQuery(QStringLiteral("rx"));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.supportedDragActions(), Qt::CopyAction);
}

TEST_F(SampleTableModelTest, NameOrderFollowsRenamesAddsAndDeletes)
{
    std::vector<library::Sample> samples;
    // By index: 0 Kick 3, 1 kick 1, 2 Snare, 3 Hat 20, 4 Hat 3, 5 Bass. The changes below pick
    // their samples by these positions.
    for (const char *name : {"Kick 3", "kick 1", "Snare", "Hat 20", "Hat 3", "Bass"})
        samples.push_back(sample(QString::fromLatin1(name)));
    store().setSamples(samples);
    // One model lives through all the changes, so it has to mend its order each time, while the
    // fresh one is sorted from nothing.
    SampleTableModel kept(store(), library::LibraryScope::all());
    QAbstractItemModelTester tester(&kept, QAbstractItemModelTester::FailureReportingMode::Fatal);
    kept.sort(SampleTableModel::nameColumn, Qt::AscendingOrder);

    // The second change makes a tie, "hat 3" beside "Hat 3", whose differing case keeps the two
    // apart in the comparison. The fourth replaces the list with kick 1, Hat 100 and Alpha,
    // reading the store's positions as they are by then, so the fifth renames Hat 100.
    const auto changes = std::vector<std::function<void()>>{
        [&] { store().rename(samples[0].id, QStringLiteral("Alpha")); },
        [&] { store().rename(samples[3].id, QStringLiteral("hat 3")); },
        [&] { store().remove({samples[2].id}); },
        [&] { store().setSamples({store().samples()[1], sample(QStringLiteral("Hat 100")), store().samples()[0]}); },
        [&] { store().rename(store().samples()[1].id, QStringLiteral("Zed")); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        changes[i]();
        SampleTableModel fresh(store(), library::LibraryScope::all());
        fresh.sort(SampleTableModel::nameColumn, Qt::AscendingOrder);
        EXPECT_EQ(names(kept), names(fresh));
        // Compared in both directions, since a tie placed wrongly might show in just one of them.
        kept.sort(SampleTableModel::nameColumn, Qt::DescendingOrder);
        fresh.sort(SampleTableModel::nameColumn, Qt::DescendingOrder);
        EXPECT_EQ(names(kept), names(fresh));
        // Back to ascending, so the next change meets the kept model in the order it started with.
        kept.sort(SampleTableModel::nameColumn, Qt::AscendingOrder);
    }
    // Checked against a written list as well, because a fault shared by the kept and the fresh
    // model would pass the comparisons above.
    EXPECT_EQ(names(kept), (QStringList{QStringLiteral("Alpha"), QStringLiteral("kick 1"), QStringLiteral("Zed")}));
}

// A table sorted by name stays in name order whatever its scope held before:
// samples that come into a scope left empty (by a delete, by moving its
// samples out, or never filled) take their places by name, as do their
// renames later, in either direction.
TEST_F(SampleTableModelTest, ANameOrderHoldsForSamplesComingIntoAnEmptyScope)
{
    const library::Folder drums = folder(QStringLiteral("Drums"));
    const library::Folder elsewhere = folder(QStringLiteral("Elsewhere"));
    store().setFolders({drums, elsewhere});
    // Emptying by a move leaves the samples in the library under another folder, while a delete
    // takes them out of it. A scope of all samples has no move case, since moving takes nothing
    // out of it.
    enum class Emptied { byDelete, byMove, never };
    enum class Comes { appended, imported, renamed };
    struct Scope
    {
        const char *what;
        library::LibraryScope scope;
        // Where this scope's samples are put: the folder itself, or no folder when the scope is
        // the whole library.
        std::optional<QUuid> folder;
        Emptied emptied;
    };
    // Five scopes, three ways of arriving and two directions make 30 runs, each with a model of
    // its own.
    const std::vector<Scope> scopes = {
        {"all samples of an emptied library", library::LibraryScope::all(), std::nullopt, Emptied::byDelete},
        {"all samples of a library that never held any", library::LibraryScope::all(), std::nullopt,
         Emptied::never},
        {"a folder emptied by a delete", library::LibraryScope::folder(drums.id), drums.id, Emptied::byDelete},
        {"a folder emptied by moving its samples out", library::LibraryScope::folder(drums.id), drums.id,
         Emptied::byMove},
        {"a folder that never held any", library::LibraryScope::folder(drums.id), drums.id, Emptied::never},
    };
    const std::vector<std::pair<const char *, Comes>> ways = {
        {"appended", Comes::appended}, {"imported", Comes::imported}, {"renamed after coming", Comes::renamed}};
    // In the order they arrive; the table lists them by name.
    const QStringList arriving = {QStringLiteral("Kick 10"), QStringLiteral("snare"), QStringLiteral("Kick 2"),
                                  QStringLiteral("Bass")};
    const QString ascending = QStringLiteral("Bass | Kick 2 | Kick 10 | snare");
    const QString descending = QStringLiteral("snare | Kick 10 | Kick 2 | Bass");
    for (const Scope &sc : scopes) {
        for (const auto &[how, comes] : ways) {
            for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                SCOPED_TRACE(std::string(sc.what) + ", " + how
                             + (order == Qt::AscendingOrder ? ", A-Z" : ", Z-A"));
                // Stays empty for a whole library that never held a sample; for a folder that
                // never held one it still gets "Ride", so there the library isn't empty although
                // the scope is.
                std::vector<library::Sample> before;
                if (sc.emptied != Emptied::never)
                    for (const char *name : {"Hat 3", "Clap", "Tom 20"})
                        before.push_back(sample(QString::fromLatin1(name), 1.0, {}, sc.folder));
                // A sample outside the folder, which the folder never shows.
                if (sc.folder)
                    before.push_back(sample(QStringLiteral("Ride"), 1.0, {}, elsewhere.id));
                store().setSamples(before);
                SampleTableModel model(store(), sc.scope);
                QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
                model.sort(SampleTableModel::nameColumn, order);
                // The ids the scope shows now. With a folder, "Ride" fails the comparison and is
                // left alone; without one, the three samples have no folder either and match. For
                // a scope that never held any, the set stays empty.
                QSet<QUuid> shown;
                for (const library::Sample &s : before)
                    if (s.folderID == sc.folder)
                        shown.insert(s.id);
                if (sc.emptied == Emptied::byDelete)
                    store().remove(shown);
                else if (sc.emptied == Emptied::byMove)
                    store().moveSamples(shown, elsewhere.id);
                // The rest of the run is about filling an empty scope, so it stops if emptying it
                // didn't work.
                ASSERT_EQ(model.rowCount(), 0);

                if (comes == Comes::imported) {
                    // The names come from the files here, so each file is called after the sample
                    // expected, such as "Kick 10.wav".
                    std::vector<QString> files;
                    for (const QString &name : arriving)
                        files.push_back(userFile(name + QStringLiteral(".wav")));
                    // The import has to be finished before the rows are read below.
                    tarnwick::testing::wait(store().importFiles(files, sc.folder));
                } else {
                    // Renamed ones come in under names already in order.
                    for (int i = 0; i < arriving.size(); ++i)
                        store().appendSample(sample(
                            comes == Comes::renamed ? QStringLiteral("Take %1").arg(i + 1) : arriving[i], 1.0, {},
                            sc.folder));
                }
                if (comes == Comes::renamed) {
                    // The arrivals are the last entries of the store. For the folder emptied by a
                    // move there were 4 samples before, so 8 now, and 8 - 4 = 4 is the first
                    // arrival's index.
                    const std::size_t first = store().samples().size() - std::size_t(arriving.size());
                    // The ids are collected before the first rename, so the renames don't depend
                    // on positions in a list they are changing.
                    std::vector<QUuid> ids;
                    for (std::size_t i = first; i < store().samples().size(); ++i)
                        ids.push_back(store().samples()[i].id);
                    // Follows the order of arrival, so "Take 1" becomes "Kick 10" and "Take 2"
                    // becomes "snare": rows that came in sorted now have to move.
                    for (std::size_t i = 0; i < ids.size(); ++i)
                        store().rename(ids[i], arriving[int(i)]);
                }
                EXPECT_EQ(names(model).join(QStringLiteral(" | ")),
                          order == Qt::AscendingOrder ? ascending : descending);
            }
        }
    }
}

TEST_F(SampleTableModelTest, TypingNarrowsAndWideningBringsRowsBack)
{
    // "Pad" has no b in its name, so it is found through its tag "bassy" or not at all.
    store().setSamples({sample(QStringLiteral("Bass A")), sample(QStringLiteral("Bass B")),
                        sample(QStringLiteral("Pad"), 1.0, {QStringLiteral("bassy")})});
    SampleTableModel model(store(), library::LibraryScope::all());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.sort(SampleTableModel::nameColumn, Qt::AscendingOrder);
    QStringList seen;
    // One query after another on the same model. "bass " is trimmed and changes nothing, "bass b"
    // drops "Bass A" and also "Pad", since "bassy" doesn't hold it, and going back to "bass" has
    // to recover both.
    for (const QString &typed : {QStringLiteral("b"), QStringLiteral("ba"), QStringLiteral("bass"),
                                 QStringLiteral("bass "), QStringLiteral("bass b"), QStringLiteral("bass"),
                                 QStringLiteral("")}) {
        model.setQuery(typed);
        seen.append(names(model).join(QLatin1Char(',')));
    }
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Bass A,Bass B,Pad"), QStringLiteral("Bass A,Bass B,Pad"),
                                 QStringLiteral("Bass A,Bass B,Pad"), QStringLiteral("Bass A,Bass B,Pad"),
                                 QStringLiteral("Bass B"), QStringLiteral("Bass A,Bass B,Pad"),
                                 QStringLiteral("Bass A,Bass B,Pad")}));
}

// Every search, typed on, erased back or after a store change, shows
// exactly the samples whose name or one tag holds it, never a match that
// runs from one sample's text into the next one's.
TEST_F(SampleTableModelTest, SearchesAgreeWithAPlainScanWhileTypingErasingAndEditing)
{
    std::vector<library::Sample> samples;
    // The test's own list hides the fixture's method of the same name, so the method is called as
    // this->names below.
    const QStringList names = {QStringLiteral("ab"), QStringLiteral("cd"), QStringLiteral("abc"),
                               QStringLiteral("Bca"), QStringLiteral("dab"), QStringLiteral("xyz")};
    // Name and digit repeat together only after 42 samples (6 names, 7 digits), so the 40 names
    // are all different, from "ab0" and "cd1" on. The lookup by name further down needs that.
    // Every fifth sample also has the tag "cab".
    for (int i = 0; i < 40; ++i)
        samples.push_back(sample(names[i % names.size()] + QString::number(i % 7), 1.0,
                                 i % 5 == 0 ? std::vector<QString>{QStringLiteral("cab")} : std::vector<QString>{}));
    store().setSamples(samples);
    SampleTableModel model(store(), library::LibraryScope::all());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.sort(SampleTableModel::nameColumn, Qt::AscendingOrder);
    // The reference answer: takes the name order from a model without a search and keeps the names
    // that a plain contains() finds in the sample's name or in one of its tags. It reads the store
    // at the moment of the call, so edits are in it.
    const auto expected = [&](const QString &query) {
        SampleTableModel fresh(store(), library::LibraryScope::all());
        fresh.sort(SampleTableModel::nameColumn, Qt::AscendingOrder);
        QStringList kept;
        for (const QString &name : this->names(fresh)) {
            // Set for each name, since the names come from a model over this same store; that is
            // why it is dereferenced below without a check.
            const library::Sample *s = nullptr;
            for (const auto &candidate : store().samples())
                if (candidate.name == name)
                    s = &candidate;
            // Trimmed and case-folded as the model treats a query, or the two would disagree about
            // a padded or capital one.
            const QString folded = query.trimmed().toCaseFolded();
            bool hit = s->name.toCaseFolded().contains(folded);
            for (const QString &tag : s->tags)
                hit = hit || tag.toCaseFolded().contains(folded);
            if (hit && !kept.contains(name))
                kept.append(name);
        }
        return kept;
    };
    // The expected list holds a name once, so repeated rows are dropped from the model's list too.
    // Equal names would otherwise differ by count alone.
    const auto distinct = [](QStringList list) {
        list.removeDuplicates();
        return list;
    };
    // The first samples are "ab0" and "cd1", so text run together as "ab0cd1" would wrongly match
    // "0cd". The rename turns "xyz5" into "bcx" while "bc" is searched, which brings it in, as its
    // tag "cab" didn't match. The tag "zbc" goes to "xyz4", which matched nothing before.
    const std::vector<std::function<void()>> steps = {
        [&] { model.setQuery(QStringLiteral("a")); },
        [&] { model.setQuery(QStringLiteral("ab")); },
        [&] { model.setQuery(QStringLiteral("abc")); },
        [&] { model.setQuery(QStringLiteral("ab")); },
        // The end of one name and the start of the next are never one match.
        [&] { model.setQuery(QStringLiteral("0cd")); },
        [&] { model.setQuery(QStringLiteral("0c")); },
        [&] { model.setQuery(QStringLiteral("b")); },
        [&] { model.setQuery(QStringLiteral("bc")); },
        // A store change under a search: erasing afterwards sees it.
        [&] { store().rename(store().samples()[5].id, QStringLiteral("bcx")); },
        [&] { model.setQuery(QStringLiteral("b")); },
        [&] { store().addTag(QStringLiteral("zbc"), {store().samples()[11].id}); },
        [&] { model.setQuery(QStringLiteral("bc")); },
        [&] { model.setQuery(QStringLiteral("ca")); },
        [&] { model.setQuery(QStringLiteral("")); },
    };
    // The steps build on one another: what a query shows may depend on the rows the one before it
    // left.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        steps[i]();
        EXPECT_EQ(distinct(this->names(model)), expected(model.query()));
    }
}

// Renames, tag edits and added samples take the model's quick way: the rows
// stay exactly those of a model built afresh, whatever the order, search and
// scope, also when an edit brings a sample into the scope or takes it out.
TEST_F(SampleTableModelTest, InPlaceEditsGiveTheRowsOfAFreshModel)
{
    // One way of looking at the library. Each gets a kept model of its own and the same run of
    // edits from the same starting samples.
    struct View
    {
        const char *what;
        library::LibraryScope scope;
        int column;
        Qt::SortOrder order;
        QString query;
    };
    const std::vector<View> views = {
        {"name order", library::LibraryScope::all(), SampleTableModel::nameColumn, Qt::AscendingOrder, {}},
        {"name order down, searching", library::LibraryScope::all(), SampleTableModel::nameColumn,
         Qt::DescendingOrder, QStringLiteral("a")},
        {"newest first", library::LibraryScope::all(), SampleTableModel::addedColumn, Qt::DescendingOrder, {}},
        {"by length, searching", library::LibraryScope::all(), SampleTableModel::lengthColumn, Qt::AscendingOrder,
         QStringLiteral("x")},
        {"a tag's samples", library::LibraryScope::tag(QStringLiteral("x")), SampleTableModel::nameColumn,
         Qt::AscendingOrder, {}},
    };
    for (const View &v : views) {
        SCOPED_TRACE(v.what);
        std::vector<library::Sample> samples;
        // samples.size() is read before the push, so it is the new sample's index. Lengths go 1,
        // 2, 3, 1 and so on, which makes ties in the length order, and the odd ones (Hat 2, Kick,
        // Tom, Ride) get the tag "x".
        for (const char *name : {"Bass", "Hat 2", "Hat 10", "Kick", "Snare", "Tom", "Clap", "Ride"})
            samples.push_back(sample(QString::fromLatin1(name), 1.0 + double(samples.size() % 3),
                                     samples.size() % 2 ? std::vector<QString>{QStringLiteral("x")}
                                                        : std::vector<QString>{}));
        store().setSamples(samples);
        SampleTableModel kept(store(), v.scope);
        QAbstractItemModelTester tester(&kept, QAbstractItemModelTester::FailureReportingMode::Fatal);
        kept.sort(v.column, v.order);
        kept.setQuery(v.query);
        // By index into `samples`: 3 and 0 move to the two ends of the name order, 5 first ties
        // with "Hat 2" and then has an empty name. Tagging 0 and 2 brings them into the tag's
        // scope and untagging 1 takes it out. "ax" on 6 matches a search for "x" but isn't the tag
        // "x". The last edit renames the second sample appended, reached through the store because
        // `samples` doesn't hold it.
        const std::vector<std::function<void()>> edits = {
            [&] { store().rename(samples[3].id, QStringLiteral("Aaa")); },
            [&] { store().rename(samples[0].id, QStringLiteral("Zzz")); },
            [&] { store().rename(samples[5].id, QStringLiteral("Hat 2")); },
            [&] { store().rename(samples[5].id, QStringLiteral("")); },
            [&] { store().addTag(QStringLiteral("x"), {samples[0].id, samples[2].id}); },
            [&] { store().removeTag(QStringLiteral("x"), {samples[1].id}); },
            [&] { store().addTag(QStringLiteral("ax"), {samples[6].id}); },
            [&] { store().rename(samples[7].id, QStringLiteral("Hat 1")); },
            // Samples arriving as an import adds them, in the scope or not.
            [&] { store().appendSample(sample(QStringLiteral("Axe"), 2.5, {QStringLiteral("x")})); },
            [&] { store().appendSample(sample(QStringLiteral("Hat 2"), 0.5)); },
            [&] { store().rename(store().samples().back().id, QStringLiteral("Zed")); },
        };
        for (std::size_t i = 0; i < edits.size(); ++i) {
            SCOPED_TRACE(i);
            edits[i]();
            // Sorted and searched in the same order of calls as the kept model, so a difference
            // can come only from the edits.
            SampleTableModel fresh(store(), v.scope);
            fresh.sort(v.column, v.order);
            fresh.setQuery(v.query);
            // The loop below indexes both models by the same rows, so it stops here if the counts
            // differ.
            ASSERT_EQ(kept.rowCount(), fresh.rowCount());
            EXPECT_EQ(kept.scopeCount(), fresh.scopeCount());
            for (int row = 0; row < kept.rowCount(); ++row) {
                // Ids rather than names: two samples are called "Hat 2" after some edits, and rows
                // swapped between them would look the same by name.
                EXPECT_EQ(kept.idAt(row), fresh.idAt(row)) << row;
                EXPECT_EQ(kept.index(row, SampleTableModel::tagsColumn).data(),
                          fresh.index(row, SampleTableModel::tagsColumn).data());
            }
        }
    }
}

// A rename that moves no row redraws that row only: no layout change, so
// nothing else in the view is touched.
TEST_F(SampleTableModelTest, ARenameThatMovesNoRowRedrawsOnlyItsRow)
{
    std::vector<library::Sample> samples;
    for (const char *name : {"Bass", "Kick", "Snare"})
        samples.push_back(sample(QString::fromLatin1(name)));
    store().setSamples(samples);
    SampleTableModel model(store(), library::LibraryScope::all());
    // An order that a rename can't alter, since the date added stays as it was.
    model.sort(SampleTableModel::addedColumn, Qt::DescendingOrder);
    // The spies start after the sort, so its signals aren't counted.
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy rebuilt(&model, &SampleTableModel::rowsRebuilt);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    store().rename(samples[1].id, QStringLiteral("Kick 2"));
    // One sum is enough, because a count can't be negative: zero means that none of the three
    // signals came.
    EXPECT_EQ(layouts.count() + resets.count() + rebuilt.count(), 0);
    // Needed before front() below, which must not be called on an empty list.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.front()[0].toModelIndex().row(), model.rowOf(samples[1].id));
    EXPECT_EQ(model.index(model.rowOf(samples[1].id), SampleTableModel::nameColumn).data().toString(),
              QStringLiteral("Kick 2"));
    // In name order the row moves: the view is told of a new layout.
    model.sort(SampleTableModel::nameColumn, Qt::AscendingOrder);
    // Drops what the sort just emitted, so the count below is the rename's alone.
    layouts.clear();
    store().rename(samples[0].id, QStringLiteral("Zap"));
    EXPECT_EQ(layouts.count(), 1);
    // "Bass" was in row 0 and goes to the last row as "Zap".
    EXPECT_EQ(names(model), (QStringList{QStringLiteral("Kick 2"), QStringLiteral("Snare"), QStringLiteral("Zap")}));
}

TEST_F(SampleTableModelTest, ScopesAndStoreChanges)
{
    const library::Folder drums = folder(QStringLiteral("Drums"));
    const library::Folder kicks = folder(QStringLiteral("Kicks"), drums.id);
    const library::Folder keys = folder(QStringLiteral("Keys"));
    store().setFolders({drums, kicks, keys});
    const library::Sample a = sample(QStringLiteral("Top"), 1.0, {QStringLiteral("kick")});
    // Holds "kick" as part of a longer tag: a search for "kick" would find it, but the scope of
    // the tag must not.
    const library::Sample b = sample(QStringLiteral("In Drums"), 1.0, {QStringLiteral("kickdrum")}, drums.id);
    // The one sample in both scopes: through its tag, and through a folder below Drums.
    const library::Sample c = sample(QStringLiteral("In Kicks"), 1.0, {QStringLiteral("kick")}, kicks.id);
    const library::Sample d = sample(QStringLiteral("In Keys"), 1.0, {}, keys.id);
    store().setSamples({a, b, c, d});

    // Two models follow one store at once, so the changes below are seen both by a scope they
    // touch and by one they may not.
    SampleTableModel folderModel(store(), library::LibraryScope::folder(drums.id));
    SampleTableModel tagModel(store(), library::LibraryScope::tag(QStringLiteral("kick")));
    QAbstractItemModelTester folderTester(&folderModel, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester tagTester(&tagModel, QAbstractItemModelTester::FailureReportingMode::Fatal);
    folderModel.sort(SampleTableModel::nameColumn, Qt::AscendingOrder);
    tagModel.sort(SampleTableModel::nameColumn, Qt::AscendingOrder);
    // A folder shows its subfolders' samples too; a tag only its exact tag.
    EXPECT_EQ(names(folderModel), (QStringList{QStringLiteral("In Drums"), QStringLiteral("In Kicks")}));
    EXPECT_EQ(names(tagModel), (QStringList{QStringLiteral("In Kicks"), QStringLiteral("Top")}));
    // Row 1 is "In Kicks". The cell gives the path from the top folder, not just the folder the
    // sample lies in.
    EXPECT_EQ(folderModel.index(1, SampleTableModel::folderColumn).data().toString(), QStringLiteral("Drums / Kicks"));

    // A rename reaches the rows and their order at once.
    store().rename(c.id, QStringLiteral("Alpha"));
    EXPECT_EQ(names(folderModel), (QStringList{QStringLiteral("Alpha"), QStringLiteral("In Drums")}));
    // Moving a sample out of the folder takes it off the folder's rows.
    store().moveSamples({b.id}, keys.id);
    EXPECT_EQ(names(folderModel), QStringList{QStringLiteral("Alpha")});
    // Renaming a folder changes the paths shown.
    store().renameFolder(drums.id, QStringLiteral("Percussion"));
    // The sample's own folder, Kicks, wasn't renamed: a change to a folder above it has to reach
    // the cell as well.
    EXPECT_EQ(folderModel.index(0, SampleTableModel::folderColumn).data().toString(),
              QStringLiteral("Percussion / Kicks"));
    store().removeTag(QStringLiteral("kick"), {a.id});
    // The model by tag also follows the earlier rename, so its remaining sample now reads "Alpha".
    EXPECT_EQ(names(tagModel), QStringList{QStringLiteral("Alpha")});
}

TEST_F(SampleTableModelTest, CellsAndDragPayload)
{
    library::Sample s = sample(QStringLiteral("Long Pad"), 6.5, {QStringLiteral("pad"), QStringLiteral("warm")});
    // Made second, so it is the newer one and takes row 0 in the starting order, newest first; the
    // long pad is in row 1.
    library::Sample t = sample(QStringLiteral("Short"), 0.5);
    store().setSamples({s, t});
    SampleTableModel model(store(), library::LibraryScope::all());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The cell helper reads row 1 throughout, so the test stops if the pad isn't there.
    ASSERT_EQ(model.rowOf(s.id), 1);
    const auto cell = [&](int column, int role = Qt::DisplayRole) { return model.index(1, column).data(role); };
    EXPECT_EQ(cell(SampleTableModel::tagsColumn).toString(), QStringLiteral("pad, warm"));
    // A sample in no folder has an empty cell.
    EXPECT_EQ(cell(SampleTableModel::folderColumn).toString(), QString());
    EXPECT_EQ(cell(SampleTableModel::lengthColumn).toString(), library::Format::duration(6.5));
    EXPECT_EQ(cell(SampleTableModel::onVolcaColumn).toString(), QStringLiteral("406 KB"));
    EXPECT_EQ(cell(SampleTableModel::formatColumn).toString(), s.formatDescription());
    EXPECT_EQ(cell(SampleTableModel::playColumn, Qt::ToolTipRole).toString(), QStringLiteral("Play"));
    EXPECT_EQ(cell(SampleTableModel::playColumn, Qt::AccessibleTextRole).toString(), QStringLiteral("Play Long Pad"));
    EXPECT_EQ(model.headerData(SampleTableModel::onVolcaColumn, Qt::Horizontal).toString(), QStringLiteral("On Volca"));

    // Playing is told to the model by id, and the play cell of that row turns from "Play" to
    // "Stop".
    model.setPlayingID(s.id);
    EXPECT_EQ(cell(SampleTableModel::playColumn, Qt::ToolTipRole).toString(), QStringLiteral("Stop"));
    EXPECT_TRUE(cell(SampleTableModel::playColumn, SampleTableModel::playingRole).toBool());

    // The payload is the ids as upper-case UUID text, one per line, with the
    // library files for other applications.
    std::unique_ptr<QMimeData> mime(model.mimeData(
        {model.index(0, SampleTableModel::nameColumn), model.index(1, SampleTableModel::nameColumn),
         model.index(1, SampleTableModel::tagsColumn)}));
    ASSERT_NE(mime, nullptr);
    // toString gives lower-case letters, hence toUpper(). Without braces the text is 32 hex digits
    // and 4 hyphens, the 36 characters checked below.
    const QString upperT = t.id.toString(QUuid::WithoutBraces).toUpper();
    const QString upperS = s.id.toString(QUuid::WithoutBraces).toUpper();
    // Row 0 comes first, and the pad appears once although two of its cells, name and tags, were
    // handed in: the payload goes by row, not by cell.
    EXPECT_EQ(mime->text(), upperT + QLatin1Char('\n') + upperS);
    EXPECT_EQ(upperS.size(), 36);
    ASSERT_EQ(mime->urls().size(), 2);
    EXPECT_EQ(mime->urls().at(1).toLocalFile(), *store().sampleFilePath(s));

    // A file name that would leave the library is never offered as a file.
    s.fileName = QStringLiteral("../../etc/passwd");
    store().setSamples({s});
    // The pad is now the store's one sample, so it is in row 0. Its id is still dragged; just the
    // file is left out. The reset frees the earlier payload, which the caller owns.
    mime.reset(model.mimeData({model.index(0, SampleTableModel::nameColumn)}));
    EXPECT_EQ(mime->text(), upperS);
    EXPECT_TRUE(mime->urls().isEmpty());
}

// Searches on a worker (here every one): the rows stay until the worker's are
// in, keys typed meanwhile end with the newest search's rows, and a store
// change meanwhile leaves the rows of the store as it is now.
TEST_F(SampleTableModelTest, SearchesOnAWorkerEndWithTheNewestRows)
{
    std::vector<library::Sample> samples;
    const QStringList names = {QStringLiteral("ab"), QStringLiteral("abc"), QStringLiteral("bc"),
                               QStringLiteral("cab"), QStringLiteral("xyz")};
    // Names run "ab0", "abc1", "bc2", "cab3", "xyz4", "ab5" and so on; the number keeps them
    // distinct.
    for (int i = 0; i < 30; ++i)
        samples.push_back(sample(names[i % names.size()] + QString::number(i), 1.0));
    store().setSamples(samples);
    SampleTableModel model(store(), library::LibraryScope::all());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // With the limit at 0, even these 30 samples are searched on the worker. It is set on this
    // model alone, so the fresh models below keep their own limit.
    model.setSearchAtOnceLimit(0);
    const auto expected = [&](const QString &query) {
        // Keeps the default limit, so its rows can be read straight after setQuery without a wait.
        SampleTableModel fresh(store(), library::LibraryScope::all());
        fresh.setQuery(query);
        return this->names(fresh);
    };
    // Turns the event loop until the search is over, or gives up after 5 seconds and returns
    // false. The caller asserts the result, so a search that never ends fails the test instead of
    // hanging it.
    const auto searched = [&] { return QTest::qWaitFor([&] { return !model.isSearching(); }, 5000); };
    const QStringList all = this->names(model);

    model.setQuery(QStringLiteral("a"));
    EXPECT_TRUE(model.isSearching());
    // Read before the event loop has turned: the old rows have to stand while the worker runs.
    EXPECT_EQ(this->names(model), all);
    // Two more queries with no turn of the event loop between them, so the searches for "a" and
    // "ab" are out of date before their results could be shown.
    model.setQuery(QStringLiteral("ab"));
    model.setQuery(QStringLiteral("abc"));
    ASSERT_TRUE(searched());
    EXPECT_EQ(this->names(model), expected(QStringLiteral("abc")));
    // Guards against rows that were never filtered at all.
    EXPECT_NE(this->names(model), all);

    // Erased back past what was typed.
    model.setQuery(QStringLiteral("b"));
    ASSERT_TRUE(searched());
    EXPECT_EQ(this->names(model), expected(QStringLiteral("b")));

    // A rename under way: the worker read the names before it.
    model.setQuery(QStringLiteral("bc"));
    // The renames below have to fall within a running search; without this check the test could
    // pass without trying that.
    ASSERT_TRUE(model.isSearching());
    // "xyz4" comes to match "bc" and "bc2" stops matching, so rows from the names as they were
    // would be wrong in both directions.
    store().rename(samples[4].id, QStringLiteral("now bc"));
    store().rename(samples[2].id, QStringLiteral("now without"));
    ASSERT_TRUE(searched());
    EXPECT_EQ(this->names(model), expected(QStringLiteral("bc")));

    // Cleared while a search runs: all rows, and they stay.
    model.setQuery(QStringLiteral("c"));
    model.setQuery(QString());
    // Also covers a cleared search that has nothing left to wait for: the condition then holds at
    // once.
    ASSERT_TRUE(searched());
    EXPECT_EQ(this->names(model).size(), all.size());
}

namespace {

// Every library counts as large while it lives: a scope's rows come from a
// worker.
struct RowsFromAWorker
{
    // The limit is static and so shared by every model made while this lives. An instance has to
    // be made before the model it is meant for.
    RowsFromAWorker() { SampleTableModel::setBuildAtOnceLimit(0); }
    ~RowsFromAWorker() { SampleTableModel::setBuildAtOnceLimit(kDefault); }
    // Members are initialised before the constructor's body runs, so this holds the limit from
    // before it was set to 0. The destructor puts it back even when a failed ASSERT leaves the
    // test early.
    const std::size_t kDefault = SampleTableModel::buildAtOnceLimit();
};

} // namespace

// A scope of a large library shows no rows at first; its rows come from a
// worker and are those a model made at once shows, in the same order, and a
// search and a sort go on from them.
TEST_F(SampleTableModelTest, AScopesRowsComeFromAWorker)
{
    const library::Folder drums = folder(QStringLiteral("Drums"));
    const library::Folder kicks = folder(QStringLiteral("Kicks"), drums.id);
    store().setFolders({drums, kicks});
    // Added in this order, so newest first is Kick 3, Pad, Kick 2, Snare, Kick 1. Pad's tag "Kick"
    // differs in its capital letter, and the scope of the tag "kick" leaves it out.
    store().setSamples({
        sample(QStringLiteral("Kick 1"), 2.0, {QStringLiteral("kick"), QStringLiteral("loud")}, kicks.id),
        sample(QStringLiteral("Snare"), 1.0, {QStringLiteral("snare")}, drums.id),
        sample(QStringLiteral("Kick 2"), 0.5, {QStringLiteral("kick")}),
        sample(QStringLiteral("Pad"), 3.0, {QStringLiteral("Kick")}),
        sample(QStringLiteral("Kick 3"), 0.25, {QStringLiteral("kick")}, drums.id),
    });
    struct Case
    {
        const char *what;
        library::LibraryScope scope;
        QStringList expected;
    };
    // Lists are newest first, the model's order before a sort is asked for. The folder's list
    // takes in "Kick 1" from the subfolder.
    const std::vector<Case> cases = {
        {"a tag", library::LibraryScope::tag(QStringLiteral("kick")),
         {QStringLiteral("Kick 3"), QStringLiteral("Kick 2"), QStringLiteral("Kick 1")}},
        {"a folder with its subfolder", library::LibraryScope::folder(drums.id),
         {QStringLiteral("Kick 3"), QStringLiteral("Snare"), QStringLiteral("Kick 1")}},
        {"a tag nothing has", library::LibraryScope::tag(QStringLiteral("none")), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Made before the model, whose constructor reads the limit, and destroyed after it.
        RowsFromAWorker large;
        SampleTableModel model(store(), c.scope);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Starts after the constructor, so it misses the building that began there and sees just
        // its end.
        QSignalSpy building(&model, &SampleTableModel::buildingChanged);
        EXPECT_TRUE(model.isBuilding());
        EXPECT_EQ(model.rowCount(), 0);
        // Until the worker's rows are in, the scope counts 0 too, not just the rows.
        EXPECT_EQ(model.scopeCount(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isBuilding(); }, 5000));
        EXPECT_EQ(names(model), c.expected);
        EXPECT_EQ(model.scopeCount(), c.expected.size());
        // One signal, with false: the build ended once and wasn't started again.
        ASSERT_EQ(building.size(), 1);
        EXPECT_FALSE(building.front().front().toBool());
        model.setQuery(QStringLiteral("KICK 3"));
        // Finds "Kick 3" where the scope has it and nothing under the unused tag: a search must
        // not reach samples outside the scope.
        EXPECT_EQ(names(model), c.expected.contains(QStringLiteral("Kick 3")) ? QStringList{QStringLiteral("Kick 3")}
                                                                            : QStringList{});
        model.setQuery(QString());
        model.sort(SampleTableModel::lengthColumn, Qt::AscendingOrder);
        QStringList byLength = c.expected;
        // Looks lengths up by name, which works because the five names are all different.
        QHash<QString, double> lengths;
        for (const library::Sample &s : store().samples())
            lengths.insert(s.name, s.duration);
        std::sort(byLength.begin(), byLength.end(),
                  [&](const QString &a, const QString &b) { return lengths.value(a) < lengths.value(b); });
        EXPECT_EQ(names(model), byLength);
    }
}

// The store changing while the rows are made: records moved or removed start
// the work over and the stale rows are never shown; edits in place and
// samples added are taken in once the rows are. Either way the rows end as a
// model made at once over the store as it is now has them.
TEST_F(SampleTableModelTest, AStoreChangeWhileTheWorkerRunsDropsTheStaleRows)
{
    const library::LibraryScope kicks = library::LibraryScope::tag(QStringLiteral("kick"));
    std::vector<library::Sample> samples;
    // Odd numbers get the tag, so the scope starts with samples 1, 3, 5, 7, 9 and 11.
    for (int i = 0; i < 12; ++i)
        samples.push_back(sample(QStringLiteral("Sample %1").arg(i), 1.0,
                                 i % 2 ? std::vector<QString>{QStringLiteral("kick")} : std::vector<QString>{}));
    // The rows of a model made at once over the store as it is now.
    const auto fresh = [&] {
        const std::size_t limit = SampleTableModel::buildAtOnceLimit();
        SampleTableModel::setBuildAtOnceLimit(std::numeric_limits<std::size_t>::max());
        SampleTableModel atOnce(store(), kicks);
        SampleTableModel::setBuildAtOnceLimit(limit);
        return names(atOnce);
    };
    // A change together with the moment it strikes, counted in turns of the event loop.
    struct Case
    {
        const char *what;
        // The change, made after `turns` turns of the event loop (0: before
        // the records are read; 1: while the worker makes the rows).
        int turns;
        std::function<void()> change;
    };
    // The two removals leave samples 1, 2 and 5, or 3, 4 and 7, so the tag's rows come down to
    // two. The rename keeps the number of rows, and the last two cases each add one.
    const std::vector<Case> cases = {
        {"samples removed before the records are read", 0,
         [&] { store().setSamples({samples[1], samples[2], samples[5]}); }},
        {"samples removed while the worker runs", 1,
         [&] { store().setSamples({samples[3], samples[4], samples[7]}); }},
        {"a rename while the worker runs", 1, [&] { store().rename(samples[3].id, QStringLiteral("Renamed")); }},
        {"a tag that brings a sample in", 1, [&] { store().addTag(QStringLiteral("kick"), {samples[4].id}); }},
        {"a sample added", 1,
         [&] { store().appendSample(sample(QStringLiteral("Added"), 1.0, {QStringLiteral("kick")})); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the case before; `samples` still holds the original names and tags.
        store().setSamples(samples);
        std::optional<QStringList> expected;
        {
            RowsFromAWorker large;
            SampleTableModel model(store(), kicks);
            QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
            ASSERT_TRUE(model.isBuilding());
            for (int i = 0; i < c.turns; ++i)
                QCoreApplication::processEvents();
            // Checked again after the turns: if the rows were already in, the change would come
            // too late to test anything.
            ASSERT_TRUE(model.isBuilding());
            // Taken before the change, to show at the end that the change altered the rows.
            const QStringList before = fresh();
            c.change();
            // Until the new rows are in, none are shown: neither the old ones
            // nor a stale worker's.
            std::vector<QStringList> seen;
            // Records the rows at each rebuild, so stale ones that show briefly are caught even if
            // right ones replace them.
            QObject::connect(&model, &SampleTableModel::rowsRebuilt, [&] { seen.push_back(names(model)); });
            ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isBuilding(); }, 5000));
            // Gives a worker left over from before the change time to deliver late; its rows must
            // not replace the new ones.
            QTest::qWait(50);
            EXPECT_FALSE(model.isBuilding());
            expected = fresh();
            EXPECT_EQ(names(model), *expected);
            // A rebuild may show nothing or the final rows, but no state in between.
            for (const QStringList &rows : seen)
                EXPECT_TRUE(rows.isEmpty() || rows == *expected) << rows.join(QStringLiteral(", ")).toStdString();
            // If the change made no difference, stale rows would equal the right ones and the
            // checks above would prove nothing.
            EXPECT_NE(before, *expected);
        }
    }
}

// A kept model parked while its screen is hidden shows nothing and ignores
// the store; shown again on another scope, it makes that scope's rows.
TEST_F(SampleTableModelTest, AParkedModelFollowsNothingUntilItShowsAScope)
{
    const library::Folder drums = folder(QStringLiteral("Drums"));
    store().setFolders({drums});
    store().setSamples({sample(QStringLiteral("Kick"), 1.0, {QStringLiteral("kick")}, drums.id),
                        sample(QStringLiteral("Snare"), 1.0, {}, drums.id)});
    // The second pass starts from the store the first one left. Positions 0 and 1 are still the
    // kick and the snare, and the earlier "Hat" is dropped when the samples are set again, so the
    // same rows are expected.
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "rows from a worker" : "rows at once");
        // Holds the limit at 0 for the large pass alone. Declared before the model, it is
        // destroyed after it, at the end of each pass.
        std::optional<RowsFromAWorker> worker;
        if (large)
            worker.emplace();
        // With the worker, this starts a build that parking then has to cancel; without it, the
        // one matching row is already in and has to go.
        SampleTableModel model(store(), library::LibraryScope::tag(QStringLiteral("kick")));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Parked before its rows were in: the worker's never show.
        model.park();
        EXPECT_TRUE(model.isParked());
        EXPECT_FALSE(model.isBuilding());
        EXPECT_EQ(model.rowCount(), 0);
        store().rename(store().samples()[0].id, QStringLiteral("Kick A"));
        // Copies the first two samples from the store, with the new name, and adds a third, so the
        // library differs from the one the model was made on.
        store().setSamples({store().samples()[0], store().samples()[1], sample(QStringLiteral("Hat"), 1.0, {}, drums.id)});
        // Time for the cancelled worker to finish: neither its rows nor the store's changes may
        // bring rows back.
        QTest::qWait(50);
        EXPECT_EQ(model.rowCount(), 0);
        EXPECT_FALSE(model.isBuilding());

        model.setScope(library::LibraryScope::folder(drums.id));
        EXPECT_FALSE(model.isParked());
        // At once, the rows are in when setScope returns; with the worker they are still being
        // made. The wait below serves both.
        EXPECT_EQ(model.isBuilding(), large);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isBuilding(); }, 5000));
        // Newest first. The rename and the added sample made while it was parked are both there,
        // so the rows come from the store as it is now.
        EXPECT_EQ(names(model), (QStringList{QStringLiteral("Hat"), QStringLiteral("Snare"), QStringLiteral("Kick A")}));
        EXPECT_EQ(model.scope(), library::LibraryScope::folder(drums.id));
    }
}

// A folder change that can't move samples into or out of a scope (any for
// All Samples and a tag; a folder made, renamed or made elsewhere for a
// folder) never starts the scope's rows over while they are made, and leaves
// them as they are once they are in: no reset, no new layout, the same rows.
TEST_F(SampleTableModelTest, AFolderChangeThatMovesNoSampleLeavesTheRowsAndTheirBuild)
{
    const library::Folder drums = folder(QStringLiteral("Drums"));
    const library::Folder kicks = folder(QStringLiteral("Kicks"), drums.id);
    const library::Folder keys = folder(QStringLiteral("Keys"));
    const std::vector<library::Sample> samples = {
        sample(QStringLiteral("Kick"), 1.0, {QStringLiteral("kick")}, kicks.id),
        sample(QStringLiteral("Snare"), 1.0, {QStringLiteral("kick")}, drums.id),
        sample(QStringLiteral("Piano"), 1.0, {}, keys.id),
        sample(QStringLiteral("Top"), 1.0, {QStringLiteral("kick")}),
    };
    // Builds with the limit lifted, so the rows can be read straight away, and then restores the
    // limit in force for the model under test.
    const auto fresh = [&](const library::LibraryScope &scope) {
        const std::size_t limit = SampleTableModel::buildAtOnceLimit();
        SampleTableModel::setBuildAtOnceLimit(std::numeric_limits<std::size_t>::max());
        SampleTableModel atOnce(store(), scope);
        SampleTableModel::setBuildAtOnceLimit(limit);
        return names(atOnce);
    };
    struct Scope
    {
        const char *what;
        library::LibraryScope scope;
    };
    const std::vector<Scope> scopes = {
        {"All Samples", library::LibraryScope::all()},
        {"a tag", library::LibraryScope::tag(QStringLiteral("kick"))},
        {"a folder with a subfolder", library::LibraryScope::folder(drums.id)},
    };
    struct Change
    {
        const char *what;
        std::function<void()> make;
    };
    // "New" made inside Drums or Kicks does add a folder to the folder scope, but an empty one, so
    // the scope's samples stay the same. The rename touches Kicks, which alters the path shown for
    // "Kick" but not its row.
    const std::vector<Change> changes = {
        {"a folder made at the top level", [&] { store().createFolder(QStringLiteral("New"), std::nullopt); }},
        {"a folder made in the scope's folder", [&] { store().createFolder(QStringLiteral("New"), drums.id); }},
        {"a folder made in a subfolder", [&] { store().createFolder(QStringLiteral("New"), kicks.id); }},
        {"a folder renamed", [&] { store().renameFolder(kicks.id, QStringLiteral("Bass Drums")); }},
        {"an empty folder moved into another", [&] {
             // Two store changes in one step: the folder is made at the top first, and the id
             // returned is then moved below Keys, outside Drums.
             store().moveFolder(store().createFolder(QStringLiteral("Empty"), std::nullopt), keys.id);
         }},
    };
    // 0 and 1: turns of the event loop before the change while the rows are
    // made (before the records are read; while the worker runs); 2: once
    // they are in.
    for (const Scope &scope : scopes) {
        // Three scopes, five changes and three phases give 45 runs.
        for (const Change &change : changes) {
            for (const int phase : {0, 1, 2}) {
                SCOPED_TRACE(std::string(scope.what) + ", " + change.what + ", phase " + std::to_string(phase));
                // Removes the folders that earlier runs added and gives Kicks its name back.
                store().setFolders({drums, kicks, keys});
                store().setSamples(samples);
                RowsFromAWorker large;
                SampleTableModel model(store(), scope.scope);
                QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
                if (phase == 1)
                    QCoreApplication::processEvents();
                if (phase == 2) {
                    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isBuilding(); }, 5000));
                }
                const QStringList before = fresh(scope.scope);
                // Made after the wait of phase 2, so the arrival of the rows isn't counted there;
                // in the earlier phases that arrival is still to come and counts as one reset.
                QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
                QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
                QSignalSpy rebuilt(&model, &SampleTableModel::rowsRebuilt);
                change.make();
                if (phase < 2) {
                    // The change has to fall within the build; otherwise this run would repeat
                    // phase 2.
                    ASSERT_TRUE(model.isBuilding());
                    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isBuilding(); }, 5000));
                    // The rows arriving are the only reset: the build was
                    // never started over.
                    EXPECT_EQ(resets.count(), 1);
                } else {
                    EXPECT_FALSE(model.isBuilding());
                    // The three counts add up to zero only if none of the signals was sent.
                    EXPECT_EQ(resets.count() + layouts.count() + rebuilt.count(), 0);
                }
                // The rows must equal both those from before the change and those of a model made
                // after it, which also shows that the change really moved no sample.
                EXPECT_EQ(names(model), before);
                EXPECT_EQ(names(model), fresh(scope.scope));
                // The Folder column names the folders as they are now.
                for (int row = 0; row < model.rowCount(); ++row)
                    EXPECT_EQ(model.index(row, SampleTableModel::folderColumn).data().toString(),
                              store().path(model.sampleAt(row)->folderID));
            }
        }
    }
}

// A folder change that moves samples into or out of a folder scope has the
// scope's rows made again, on a worker over a large library as when the
// scope is shown: never all at once on the GUI thread.
TEST_F(SampleTableModelTest, AFolderMovedIntoOrOutOfAScopeHasItsRowsMadeAgainOnAWorker)
{
    const library::Folder drums = folder(QStringLiteral("Drums"));
    const library::Folder kicks = folder(QStringLiteral("Kicks"), drums.id);
    const library::Folder keys = folder(QStringLiteral("Keys"));
    const std::vector<library::Sample> samples = {
        sample(QStringLiteral("Kick"), 1.0, {}, kicks.id),
        sample(QStringLiteral("Snare"), 1.0, {}, drums.id),
        sample(QStringLiteral("Piano"), 1.0, {}, keys.id),
    };
    struct Case
    {
        const char *what;
        std::function<void()> change;
        QStringList expected;
    };
    // Samples were added as Kick, Snare, Piano, so newest first is the reverse. In the last case
    // Kicks is no longer among the folders, so its sample is no longer below Drums.
    const std::vector<Case> cases = {
        {"a folder of samples moved in", [&] { store().moveFolder(keys.id, drums.id); },
         {QStringLiteral("Piano"), QStringLiteral("Snare"), QStringLiteral("Kick")}},
        {"a subfolder moved out", [&] { store().moveFolder(kicks.id, std::nullopt); }, {QStringLiteral("Snare")}},
        {"the folders replaced", [&] { store().setFolders({drums, keys}); }, {QStringLiteral("Snare")}},
    };
    for (const Case &c : cases) {
        // Once while the first build is still running, which then has to start over, and once with
        // the rows already shown, which then have to be made again.
        for (const bool rowsIn : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (rowsIn ? ", rows in" : ", rows being made"));
            // The records still have their original parents, so this undoes the move or the
            // removal of the run before.
            store().setFolders({drums, kicks, keys});
            store().setSamples(samples);
            RowsFromAWorker large;
            SampleTableModel model(store(), library::LibraryScope::folder(drums.id));
            QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
            if (rowsIn) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isBuilding(); }, 5000));
            }
            c.change();
            // Read before the event loop turns, so the change itself has to start the work. Rows
            // made at once would already have ended it and fail here.
            EXPECT_TRUE(model.isBuilding());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isBuilding(); }, 5000));
            EXPECT_EQ(names(model), c.expected);
        }
    }
}

// A name typed key by key in a large library sorted by name makes no pass
// over the whole name order and never resets the rows: each keystroke puts
// the renamed row in place by its name alone. The rows stay those of a
// model made afresh, through renames that move rows, samples added, and a
// sort by another column and back.
TEST_F(SampleTableModelTest, ANameTypedInNameOrderMakesNoPassOverAllNames)
{
    std::vector<library::Sample> samples;
    // Each number comes up three times, once plain and twice with " b": 12 gives "Kit 12" at index
    // 12 and "Kit 12 b" at 32 and 52. So the order has many ties for a renamed row to be placed
    // among.
    for (int i = 0; i < 60; ++i)
        samples.push_back(sample(QStringLiteral("Kit %1").arg(i % 20) + (i % 3 ? QStringLiteral(" b") : QString())));
    store().setSamples(samples);
    // Sorts from nothing by name, the slow way that the model under test must match without taking
    // it.
    const auto fresh = [&](Qt::SortOrder order) {
        SampleTableModel atOnce(store(), library::LibraryScope::all());
        atOnce.sort(SampleTableModel::nameColumn, order);
        return names(atOnce);
    };
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        SCOPED_TRACE(order == Qt::AscendingOrder ? "ascending" : "descending");
        // Gives the samples their original names back for the second direction.
        store().setSamples(samples);
        SampleTableModel model(store(), library::LibraryScope::all());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.sort(SampleTableModel::nameColumn, order);
        // Read after the first sort, so the pass it may have needed isn't held against the
        // renames.
        const std::size_t passes = model.nameOrderPasses();
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // "Kit 3" typed over "Kit 12", moving the row at each key, then erased.
        const QUuid id = samples[12].id;
        // A copy the test edits itself, so each rename sends the whole text as a text field would,
        // whatever the store made of the one before.
        QString name = store().sample(id)->name;
        // Sends "Kit 12 ", "Kit 12 x" and "Kit 12 x9" one after another.
        for (const QChar c : QStringLiteral(" x9")) {
            name.append(c);
            store().rename(id, name);
            EXPECT_EQ(names(model), fresh(order));
        }
        // Three characters off again, back to "Kit 12", where the row has to find its old place.
        for (int i = 0; i < 3; ++i) {
            name.chop(1);
            store().rename(id, name);
            EXPECT_EQ(names(model), fresh(order));
        }
        // Index 4 was "Kit 4 b" and now ties with index 12; index 30 was "Kit 10" and moves to one
        // end of the order.
        store().rename(samples[4].id, QStringLiteral("Kit 12"));
        store().rename(samples[30].id, QStringLiteral("aaa"));
        EXPECT_EQ(names(model), fresh(order));
        // The same count as before the eight renames: not one of them led to a pass over the whole
        // order.
        EXPECT_EQ(model.nameOrderPasses(), passes);
        EXPECT_EQ(resets.count(), 0);
        // Samples added go in by their names too.
        store().appendSample(sample(QStringLiteral("Kit 7 b")));
        EXPECT_EQ(names(model), fresh(order));
        EXPECT_EQ(model.nameOrderPasses(), passes);
        // Another order and back: the renamed names join the order once.
        model.sort(SampleTableModel::addedColumn, Qt::DescendingOrder);
        // The pass count isn't compared from here on, since coming back to the name order may take
        // one.
        model.sort(SampleTableModel::nameColumn, order);
        EXPECT_EQ(names(model), fresh(order));
        // A rename after the return, to a name that index 0 already has: placing a single row has
        // to work on the order as it was brought up to date.
        store().rename(samples[5].id, QStringLiteral("Kit 0"));
        EXPECT_EQ(names(model), fresh(order));
    }
}

// A large scope's rows show before every name is measured: the names held
// back, the rows are in and the table says it measures; what happens
// meanwhile (nothing, a rename, a removal that makes the entries again, a
// search) leaves, once the names are in, the widths a model made at once
// gives.
TEST_F(SampleTableModelTest, NamesMeasuredAfterTheRowsShowGiveTheWidthsOfAModelMadeAtOnce)
{
    const library::Folder pack = folder(QStringLiteral("A pack with a long folder name"));
    store().setFolders({pack});
    // Makes the same 60 samples for each case, with new ids, and returns them so that a case can
    // pick one by index. The records come without audio files, which measuring names doesn't need.
    const auto library = [&] {
        std::vector<library::Sample> samples;
        // Index 7 isn't a multiple of 5, so the longest name isn't overwritten by the snare names.
        // Two samples in three lie in the long-named folder, and the tags repeat through four
        // values.
        for (int i = 0; i < 60; ++i) {
            QString name = QStringLiteral("Kick %1").arg(i);
            if (i == 7)
                name = QStringLiteral("The longest name of the library, from a warm analogue pad");
            if (i % 5 == 0)
                name = QStringLiteral("Snare through the spring reverb %1").arg(i);
            library::Sample each = tarnwick::testing::sampleRecord(
                name, 1.0, {QStringLiteral("tag %1").arg(i % 4)}, i % 3 ? std::optional<QUuid>(pack.id) : std::nullopt);
            each.dateAdded = 7e8 + i;
            samples.push_back(each);
        }
        store().setSamples(samples);
        return samples;
    };
    // Shared by both models, so their widths come from one font and one setting and can be
    // compared.
    CellTextMeasure measure{QApplication::font(), 6};
    // The widest text in each of the three columns of free text. Two models are compared through
    // this alone, not by how they got there.
    const auto widths = [](const SampleTableModel &model) {
        return std::vector<int>{model.listedWidest(SampleTableModel::nameColumn),
                                model.listedWidest(SampleTableModel::tagsColumn),
                                model.listedWidest(SampleTableModel::folderColumn)};
    };
    struct Case
    {
        const char *what;
        std::function<void(SampleTableModel &, const std::vector<library::Sample> &)> meanwhile;
    };
    const std::vector<Case> cases = {
        {"nothing meanwhile", [](SampleTableModel &, const std::vector<library::Sample> &) {}},
        {"a rename meanwhile",
         [&](SampleTableModel &model, const std::vector<library::Sample> &samples) {
             // Longer than the name at index 7, so it is the widest in the end as well; index 3 is
             // one of the names still waiting to be measured.
             store().rename(samples[3].id, QStringLiteral("A rename longer than the longest name of the library"));
             // Measured as it comes: the one name measured is the widest.
             EXPECT_EQ(model.listedWidest(SampleTableModel::nameColumn),
                       measure.width(QStringLiteral("A rename longer than the longest name of the library")));
         }},
        {"the longest name removed meanwhile",
         [&](SampleTableModel &, const std::vector<library::Sample> &samples) { store().remove({samples[7].id}); }},
        {"a search meanwhile",
         [&](SampleTableModel &model, const std::vector<library::Sample> &) { model.setQuery(QStringLiteral("snare")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<library::Sample> samples = library();
        // Starts with no permits, so the hook blocks whoever measures the names until the test
        // releases it.
        QSemaphore gate(0);
        SampleTableModel::setNameMeasureHook([&] {
            // Takes the permit and gives it straight back, so the single release further down lets
            // later calls through as well, such as when the names are measured again after a
            // removal.
            gate.acquire();
            gate.release();
        });
        std::vector<int> after;
        // Read before it is changed, so that it can be put back for the comparison.
        const std::size_t withRows = SampleTableModel::namesWithRowsLimit();
        {
            RowsFromAWorker large;
            // With this limit at 0 the rows don't wait for names to be measured, so the state in
            // between can be looked at.
            SampleTableModel::setNamesWithRowsLimit(0);
            SampleTableModel model(store(), library::LibraryScope::all());
            // Connected before the measure is set, so that the start of the measuring is caught
            // too.
            QSignalSpy measuring(&model, &SampleTableModel::measuringChanged);
            model.setCellMeasure(measure);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isBuilding(); }, 5000));
            EXPECT_EQ(model.rowCount(), 60) << "the rows show before the names are measured";
            // Still true because the gate is shut: the hook can't get past it before the release
            // below.
            EXPECT_TRUE(model.isMeasuring());
            c.meanwhile(model, samples);
            // Made after the change, so what the change itself sends isn't taken for the news that
            // the names are in.
            QSignalSpy told(&model, &SampleTableModel::listedTextsChanged);
            gate.release();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isMeasuring(); }, 5000));
            EXPECT_GE(told.size(), 1) << "the columns are told once the names are in";
            // At least a start and an end; a change meanwhile may add more, so just the first and
            // the last are read.
            ASSERT_GE(measuring.size(), 2);
            EXPECT_TRUE(measuring.front().front().toBool());
            EXPECT_FALSE(measuring.back().front().toBool());
            // Taken before the limits and the hook are changed back, so it is the outcome of the
            // delayed measuring alone.
            after = widths(model);
            SampleTableModel::setNameMeasureHook({});
            // The default limit has to be back before the next model is made, or its rows would
            // come from the worker and not be ready to compare.
            SampleTableModel::setBuildAtOnceLimit(large.kDefault);
            SampleTableModel::setNamesWithRowsLimit(withRows);
            SampleTableModel atOnce(store(), library::LibraryScope::all());
            atOnce.setCellMeasure(measure);
            // The search case left a query on the first model; the second needs the same one to
            // list the same rows.
            atOnce.setQuery(model.query());
            EXPECT_EQ(after, widths(atOnce));
            EXPECT_EQ(model.rowCount(), atOnce.rowCount());
        }
        SampleTableModel::setNameMeasureHook({});
    }
}
