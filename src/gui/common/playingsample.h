#pragma once

#include <QUuid>

#include <optional>

namespace tarnwick::gui {

// The sample a list model shows as playing. A change draws again only the
// rows of the sample that played and of the one that plays now.
class PlayingSample
{
public:
    const std::optional<QUuid> &id() const { return m_id; }
    bool is(const QUuid &id) const { return m_id == id; }

    // Takes `id`; calls `redraw(row)` for each of the two samples that has a
    // row, as `rowOf` finds it (below 0 for none). Nothing when it is the
    // same sample.
    template <typename RowOf, typename Redraw>
    void set(const std::optional<QUuid> &id, RowOf &&rowOf, Redraw &&redraw)
    {
        if (id == m_id)
            return;
        const std::optional<QUuid> before = m_id;
        m_id = id;
        for (const auto &changed : {before, id}) {
            if (!changed)
                continue;
            if (const int row = rowOf(*changed); row >= 0)
                redraw(row);
        }
    }

private:
    std::optional<QUuid> m_id;
};

} // namespace tarnwick::gui
