// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/labels/labels_offline_part.h"

#include "core/state/provider_container.h"
#include "features/labels/labels_providers.h"
#include "features/labels/labels_repository.h"

namespace dadav {

namespace {

// Supplies the labels' steps of an offline run: read() forces a fresh catalog, follow() writes the
// items' labels from the collection's own records, and keptKeys() names the snapshots to keep.
// follow() stores the ids that keptKeys() gives away, so keptKeys() called before it, or a second
// time, answers the catalog key alone.
class LabelsOfflinePart final : public OfflineRunPart<Knife> {
public:
    explicit LabelsOfflinePart(std::shared_ptr<LabelsRepository> labels)
        : m_labels(std::move(labels)) {}

    QCoro::Task<void> read() override { (void)co_await m_labels->catalog(true); }

    QCoro::Task<void> follow(Collection& collection) override {
        m_ids = collection.ids;
        co_await m_labels->seedFromVault(std::move(collection.items));
    }

    OfflineKeptKeys keptKeys() override {
        // Counted before the lambda below moves m_ids out; the extra one is the catalog key, so 3
        // items give 4.
        const qsizetype count = qsizetype(m_ids ? m_ids->size() : 0) + 1;
        return {count, [ids = std::move(m_ids)](QSet<QString>& kept) {
                    kept.insert(LabelsRepository::kCatalogKey);
                    if (!ids)
                        return;
                    for (const QString& id : *ids)
                        kept.insert(LabelsRepository::knifeLabelsCacheKey(id));
                }};
    }

private:
    std::shared_ptr<LabelsRepository> m_labels;
    std::shared_ptr<const std::vector<QString>> m_ids;
};

} // namespace

const Provider<OfflineRunPartFactory<Knife>> labelsOfflinePartProvider(
    offlineRunPartBuild<Knife>([](const Ref& ref, const QString&) {
        return std::make_unique<LabelsOfflinePart>(ref.read(labelsRepositoryProvider));
    }),
    {.name = "labelsOfflinePartProvider"});

} // namespace dadav
