// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/maintenance_actions.h"

#include <QStringView>

#include <vector>

namespace dadav {

namespace {

struct CategoryActions {
    QStringView category;
    std::vector<QStringView> actions;
};

const CategoryActions kActions[] = {
    {u"knife",
     {u"sharpening", u"stropping", u"pivot_lubrication", u"disassembly", u"reassembly", u"detent_tuning",
      u"scale_swap", u"clip_swap", u"anodizing", u"bearing_swap", u"reprofile", u"blade_swap"}},
    {u"watch",
     {u"battery_replacement", u"movement_service", u"movement_replacement", u"regulation", u"pressure_test",
      u"gasket_replacement", u"strap_replacement", u"bracelet_adjustment", u"crystal_replacement"}},
    {u"pen",
     {u"ink_refill", u"refill_replacement", u"lead_replacement", u"nib_service", u"mechanism_service"}},
    {u"zippo",
     {u"fuel_refill", u"flint_replacement", u"wick_replacement", u"insert_replacement", u"seal_replacement",
      u"battery_replacement"}},
    {u"flashlight", {u"battery_check", u"battery_replacement", u"contact_cleaning", u"seal_replacement"}},
    {u"coin", {u"storage_check", u"holder_replacement"}},
    {u"multitool", {u"sharpening", u"pivot_lubrication", u"tool_replacement", u"bit_replacement"}},
    {u"wallet", {u"leather_conditioning", u"stitching_repair"}},
    {u"keychain", {u"ring_replacement", u"clasp_replacement"}},
    {u"fidget", {u"bearing_swap", u"magnet_replacement", u"mechanism_service"}},
    {u"prybar", {u"edge_dressing"}},
    {u"compass", {u"accuracy_check", u"battery_replacement"}},
    {u"notebook", {u"refill_replacement", u"binding_repair"}},
    {u"bead", {u"cord_replacement"}},
    {u"bag", {u"zipper_service", u"stitching_repair", u"waterproofing"}},
};

constexpr QStringView kGeneral[] = {u"inspection",       u"clean", u"repair", u"component_replacement",
                                    u"warranty_service", u"other"};

} // namespace

QStringList maintenanceActionsFor(const std::optional<QString>& category) {
    const QString key = category.value_or(QStringLiteral("knife"));
    QStringList out;
    for (const CategoryActions& entry : kActions) {
        if (entry.category != key)
            continue;
        for (QStringView action : entry.actions)
            out.append(action.toString());
    }
    for (QStringView action : kGeneral) {
        if (key == u"coin" && action == u"clean")
            continue;
        out.append(action.toString());
    }
    return out;
}

} // namespace dadav
