// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/steels.h"

#include <array>
#include <vector>

namespace dadav {

namespace {

// One row of the steel table as compiled in; aliases are separated by "|".
struct SteelRow {
    QStringView key;
    QStringView name;
    QStringView family;
    int hrcLow;
    int hrcHigh;
    double edge;
    double toughness;
    double corrosion;
    double sharpening;
    QStringView tint;
    QStringView aliases;
    QStringView description;
};

// clang-format off
constexpr std::array<SteelRow, 83> kSteelRows{{
    {u"magnacut", u"CPM MagnaCut", u"stainless_powder", 62, 64, 8.0, 8.5, 9.0, 6.5, u"#7CF7D4",
     u"magna cut|magnacut|cpm-magnacut|cpm magnacut",
     u"The one that ended the argument. Tough, stainless and keen."},
    {u"s30v", u"CPM S30V", u"stainless_powder", 58, 61, 6.5, 5.0, 7.5, 5.5, u"#00E5FF",
     u"s-30v|s30v|cpm s30v|cpm-s30v",
     u"The legacy benchmark. Solid everywhere, exceptional nowhere."},
    {u"s35vn", u"CPM S35VN", u"stainless_powder", 59, 61, 6.5, 5.5, 7.5, 6.0, u"#00E5FF",
     u"s-35vn|s35vn|cpm s35vn|cpm-s35vn",
     u"S30V with the edges sanded off. Kinder to your stones."},
    {u"s45vn", u"CPM S45VN", u"stainless_powder", 60, 62, 7.0, 5.5, 8.5, 5.5, u"#00E5FF",
     u"s-45vn|s45vn|cpm s45vn|cpm-s45vn",
     u"The newer S35VN. A touch more of everything."},
    {u"s90v", u"CPM S90V", u"stainless_powder", 58, 61, 9.0, 3.5, 8.0, 2.5, u"#7B61FF",
     u"s-90v|s90v|cpm s90v|cpm-s90v",
     u"Vanadium carbide monster. Bring diamonds."},
    {u"s110v", u"CPM S110V", u"stainless_powder", 60, 63, 9.5, 3.0, 8.5, 2.0, u"#FF3D71",
     u"s-110v|s110v|cpm s110v|cpm-s110v",
     u"Edge retention for days. Sharpening for weeks."},
    {u"m390", u"Bohler M390", u"stainless_powder", 60, 62, 8.2, 5.5, 8.8, 5.0, u"#7B61FF",
     u"m-390|m390|bohler m390|böhler m390",
     u"European super-steel. Identical to 20CV and 204P."},
    {u"20cv", u"CPM 20CV", u"stainless_powder", 60, 62, 8.2, 5.5, 8.8, 5.0, u"#7B61FF",
     u"20-cv|20cv|cpm 20cv",
     u"M390 with an American passport. Same steel, same smile."},
    {u"204p", u"CTS 204P", u"stainless_powder", 60, 62, 8.2, 5.5, 8.8, 5.0, u"#7B61FF",
     u"204-p|204p|cts-204p|carpenter 204p|carpenter cts 204p|bohler 204p|böhler 204p",
     u"The third M390 twin. Polishes to a mirror."},
    {u"elmax", u"Bohler Elmax", u"stainless_powder", 58, 62, 7.5, 6.0, 7.5, 6.0, u"#00E5FF",
     u"elmax|bohler elmax|böhler elmax",
     u"The quiet all-rounder. Takes a fine edge and keeps it."},
    {u"cruwear", u"CPM Cruwear", u"tool_powder", 60, 64, 7.5, 8.0, 4.0, 6.5, u"#FFAB00",
     u"cruwear|cpm cruwear|cpm-cruwear",
     u"Tough, keen and a little thirsty. Wipe it down."},
    {u"pd1", u"Micro-Melt PD#1", u"tool_powder", 62, 64, 8.0, 8.2, 4.0, 6.5, u"#FFAB00",
     u"pd1|pd#1|pd #1|micro-melt pd1|micro-melt pd #1|carpenter pd1|carpenter pd#1|"
     u"carpenter micro-melt pd1|carpenter micro-melt pd#1|cts-pd1|cts-pd#1",
     u"Cruwear's sibling from another mill. Hard use welcome."},
    {u"4v", u"CPM 4V", u"tool_powder", 62, 64, 8.0, 7.5, 3.0, 5.5, u"#FFAB00",
     u"4v|cpm 4v|cpm-4v",
     u"Toughness and wear in rare balance. Patina incoming."},
    {u"m4", u"CPM M4", u"tool_powder", 62, 64, 8.5, 6.0, 2.5, 4.5, u"#FFAB00",
     u"m4|m-4|cpm m4|cpm-m4",
     u"High-speed steel on a blade. Wear-proof, rust-prone."},
    {u"maxamet", u"Maxamet", u"tool_powder", 67, 70, 9.8, 2.5, 3.0, 1.5, u"#FF3D71",
     u"maxamet",
     u"Stupid hard. Chips if you breathe on it. Cuts forever."},
    {u"k390", u"Bohler K390", u"tool_powder", 62, 64, 9.0, 6.5, 3.0, 3.5, u"#FFAB00",
     u"k-390|k390|bohler k390|böhler k390",
     u"Absurd edge life for a tool steel. Keep it oiled."},
    {u"rex45", u"CPM Rex 45", u"tool_powder", 64, 66, 8.8, 4.5, 3.0, 3.5, u"#FF3D71",
     u"rex 45|rex45|rex-45|cpm rex 45|cpm rex45|cpm-rex45",
     u"Cobalt high-speed steel. Hard, proud and a bit rusty."},
    {u"vanax", u"Bohler Vanax", u"stainless_powder", 58, 61, 5.5, 6.5, 10.0, 6.5, u"#7CF7D4",
     u"vanax|vanax superclean|bohler vanax|böhler vanax",
     u"Nitrogen instead of carbon. Salt water just shrugs."},
    {u"lc200n", u"LC200N", u"stainless_ingot", 57, 59, 5.5, 7.5, 9.8, 7.0, u"#7CF7D4",
     u"lc-200n|lc200n|cronidur 30|z-finit",
     u"Aerospace bearing steel. Rustproof and forgiving."},
    {u"h1", u"H-1", u"specialty", 56, 58, 4.5, 7.0, 10.0, 7.5, u"#7CF7D4",
     u"h1|h-1",
     u"Truly rustless. Work-hardens at the edge."},
    {u"aeb-l", u"AEB-L", u"stainless_ingot", 58, 61, 4.5, 8.5, 6.5, 9.0, u"#9CA0AD",
     u"aeb-l|aebl|aeb l",
     u"Razor-blade steel. Fine edge, easy keeping."},
    {u"nitro-v", u"Nitro-V", u"stainless_ingot", 58, 61, 5.0, 7.0, 7.0, 8.0, u"#9CA0AD",
     u"nitro-v|nitro v|nitrov",
     u"AEB-L with a pinch of nitrogen. Budget hero."},
    {u"d2", u"D2", u"tool_ingot", 58, 61, 6.0, 4.5, 4.5, 4.5, u"#FFAB00",
     u"d2|d-2",
     u"Semi-stainless workhorse. Chippy edge, long life."},
    {u"154cm", u"154CM", u"stainless_ingot", 58, 61, 5.5, 5.0, 6.5, 6.5, u"#00E5FF",
     u"154cm|154-cm|154 cm|ats-34|ats34",
     u"The American classic. Does everything well enough."},
    {u"vg10", u"VG-10", u"stainless_ingot", 59, 61, 5.5, 5.0, 7.0, 6.5, u"#00E5FF",
     u"vg10|vg-10|vg 10|v gold 10",
     u"The kitchen favourite. Keen, tidy and a little chippy."},
    {u"n690", u"Bohler N690", u"stainless_ingot", 58, 60, 5.5, 5.0, 7.5, 6.5, u"#9CA0AD",
     u"n690|n-690|n690co|bohler n690|böhler n690",
     u"Italy's go-to stainless. Honest and easy."},
    {u"zdp189", u"ZDP-189", u"stainless_powder", 64, 66, 8.5, 3.5, 6.0, 3.0, u"#7B61FF",
     u"zdp189|zdp-189|zdp 189",
     u"Very hard, very fine. Handle with respect."},
    {u"1095", u"1095 Carbon", u"carbon", 56, 58, 5.0, 7.0, 1.0, 9.5, u"#B36F00",
     u"1095|1095 high carbon",
     u"Plain carbon. Will rust. Sharpens on a coffee mug."},
    {u"8cr13mov", u"8Cr13MoV", u"stainless_ingot", 56, 58, 3.5, 5.5, 6.5, 8.5, u"#9CA0AD",
     u"8cr13mov|8cr13|8cr",
     u"Budget stainless. Dulls fast, sharpens faster."},
    {u"spy27", u"CTS SPY27", u"stainless_powder", 60, 62, 6.5, 6.0, 8.0, 6.0, u"#00E5FF",
     u"spy27|spy-27|cts spy27|cts-spy27",
     u"A steel made for one maker. Balanced and stubborn."},
    {u"bd1n", u"CTS BD1N", u"stainless_ingot", 60, 62, 5.5, 5.5, 6.5, 7.0, u"#9CA0AD",
     u"bd1n|bd-1n|cts bd1n|cts-bd1n",
     u"BD1 with nitrogen. Hard for its price."},
    {u"10v", u"CPM 10V", u"tool_powder", 60, 64, 9.5, 4.0, 2.5, 2.0, u"#FF3D71",
     u"10v|cpm 10v|cpm-10v",
     u"Wear resistance turned all the way up."},
    {u"magnamax", u"CPM MagnaMax", u"stainless_powder", 62, 64, 9.0, 5.5, 8.5, 3.5, u"#7B61FF",
     u"magnamax|magna max|cpm magnamax|cpm-magnamax",
     u"MagnaCut's long-distance cousin. Edge first."},
    {u"cpm-154", u"CPM 154", u"stainless_powder", 58, 61, 6.0, 6.0, 6.5, 6.5, u"#00E5FF",
     u"cpm-154|cpm154|cpm 154",
     u"154CM, refined by powder. Smoother all round."},
    {u"3v", u"CPM 3V", u"tool_powder", 58, 61, 6.5, 9.5, 3.5, 6.5, u"#A6FF00",
     u"3v|cpm 3v|cpm-3v",
     u"Built to be abused. Bends before it breaks."},
    {u"a2", u"A2", u"tool_ingot", 58, 61, 5.0, 8.0, 3.0, 7.5, u"#A6FF00",
     u"a2|a-2",
     u"Old-school tool steel. Tough and honest."},
    {u"o1", u"O1", u"tool_ingot", 57, 62, 5.0, 7.0, 1.5, 9.0, u"#B36F00",
     u"o1|o-1",
     u"Oil-hardening classic. Loves a strop."},
    {u"5160", u"5160 Spring Steel", u"carbon", 55, 58, 3.5, 9.5, 1.5, 8.5, u"#B36F00",
     u"5160|5160 spring|sup9",
     u"Spring steel. For choppers that meet rocks."},
    {u"1084", u"1084 Carbon", u"carbon", 57, 60, 4.5, 7.5, 1.0, 9.5, u"#B36F00",
     u"1084|1084 carbon",
     u"The forger's first love. Simple and sweet."},
    {u"w2", u"W2", u"carbon", 60, 64, 5.5, 5.5, 1.0, 8.5, u"#B36F00",
     u"w2|w-2",
     u"Water-hardening. Hamons and patina included."},
    {u"52100", u"52100", u"carbon", 58, 62, 5.5, 7.0, 1.5, 8.5, u"#B36F00",
     u"52100|e52100|ball bearing steel",
     u"Ball-bearing steel. Fine grain, fine edge."},
    {u"sleipner", u"Uddeholm Sleipner", u"tool_ingot", 60, 63, 6.5, 7.0, 4.0, 6.0, u"#FFAB00",
     u"sleipner|uddeholm sleipner",
     u"D2, improved. Less chipping, same bite."},
    {u"k340", u"Bohler K340", u"tool_ingot", 60, 63, 6.5, 7.0, 4.0, 6.0, u"#FFAB00",
     u"k340|k-340|bohler k340|böhler k340",
     u"A smoother D2 from Austria. Workmanlike."},
    {u"vanadis-4e", u"Vanadis 4 Extra", u"tool_powder", 60, 63, 7.5, 8.0, 3.0, 6.0, u"#FFAB00",
     u"vanadis 4e|vanadis 4 extra|v4e|vanadis4e",
     u"Swedish 4V. Tough enough to baton, fine enough to slice."},
    {u"hap40", u"HAP40", u"tool_powder", 64, 67, 8.5, 4.0, 3.0, 3.5, u"#FF3D71",
     u"hap40|hap-40|hitachi hap40",
     u"Powder high-speed steel from Japan. Hard as nails."},
    {u"sg2", u"SG2", u"stainless_powder", 61, 64, 7.5, 4.5, 7.0, 4.5, u"#7B61FF",
     u"sg2|sg-2|r2|super gold 2",
     u"Kitchen powder steel. Thin, hard and keen."},
    {u"vg-max", u"VG-MAX", u"stainless_ingot", 60, 62, 6.0, 4.5, 7.0, 6.0, u"#00E5FF",
     u"vg-max|vgmax|vg max",
     u"VG-10 with extra carbide. A touch more bite."},
    {u"aus-8", u"AUS-8", u"stainless_ingot", 57, 59, 4.0, 6.0, 7.0, 8.0, u"#9CA0AD",
     u"aus-8|aus8|aus 8|8a",
     u"Budget done right. Sharpens with a sigh."},
    {u"aus-10", u"AUS-10", u"stainless_ingot", 58, 60, 5.0, 5.0, 6.5, 7.0, u"#9CA0AD",
     u"aus-10|aus10|aus 10|10a",
     u"AUS-8's big brother. A little more carbon, a little more bite."},
    {u"niolox", u"Niolox", u"stainless_ingot", 59, 61, 6.0, 6.0, 7.5, 6.5, u"#00E5FF",
     u"niolox|1.4153",
     u"Niobium-laced German stainless. Fine and even."},
    {u"n680", u"Bohler N680", u"stainless_ingot", 57, 59, 4.5, 5.5, 9.5, 7.0, u"#7CF7D4",
     u"n680|n-680|bohler n680|böhler n680",
     u"Nitrogen stainless for divers. Rust is not invited."},
    {u"dc53", u"DC53", u"tool_ingot", 60, 62, 6.5, 7.0, 4.0, 6.0, u"#FFAB00",
     u"dc53|dc-53",
     u"A tougher D2. Holds up under abuse."},
    {u"cts-xhp", u"CTS XHP", u"stainless_powder", 60, 63, 7.0, 5.0, 7.5, 5.5, u"#00E5FF",
     u"cts-xhp|cts xhp|xhp|carpenter xhp",
     u"Stainless D2 with manners. Keeps on going."},
    {u"12c27", u"Sandvik 12C27", u"stainless_ingot", 56, 59, 4.0, 7.0, 7.0, 8.5, u"#9CA0AD",
     u"12c27|sandvik 12c27",
     u"Scandinavian everyday steel. Fine grain, easy edge."},
    {u"m2", u"M2", u"tool_ingot", 61, 64, 7.0, 5.0, 2.5, 5.0, u"#FFAB00",
     u"m2|m-2|m2 hss",
     u"The original high-speed steel. Drill-bit tough."},
    {u"s125v", u"CPM S125V", u"stainless_powder", 61, 64, 10.0, 2.0, 8.0, 1.0, u"#FF3D71",
     u"s-125v|s125v|cpm s125v|cpm-s125v",
     u"The edge-retention record holder. Good luck sharpening."},
    {u"cpm-d2", u"CPM D2", u"tool_powder", 59, 61, 6.5, 5.5, 4.5, 5.0, u"#FFAB00",
     u"cpm-d2|cpmd2|cpm d2",
     u"D2, but powdered. Finer edge, fewer chips."},
    {u"zwear", u"Z-Wear", u"tool_powder", 61, 64, 7.5, 7.5, 4.5, 6.0, u"#FFAB00",
     u"zwear|z-wear|z wear",
     u"Cruwear by another name. Tough, keen, needs oil."},
    {u"apex-ultra", u"Apex Ultra", u"tool_powder", 64, 68, 8.5, 7.0, 3.0, 4.0, u"#FF3D71",
     u"apex ultra|apex-ultra|apexultra",
     u"Hard and tough at once. Hungry for stones."},
    {u"aogami-super", u"Aogami Super", u"carbon", 63, 65, 7.0, 4.0, 1.5, 7.5, u"#B36F00",
     u"aogami super|aogami-super|blue super",
     u"Blue paper steel at its hardest. Scary sharp."},
    {u"shirogami-2", u"Shirogami #2", u"carbon", 60, 62, 5.0, 5.5, 1.0, 9.5, u"#B36F00",
     u"shirogami 2|shirogami-2|white 2|white #2",
     u"White paper steel. The purest edge, the quickest rust."},
    {u"9cr18mov", u"9Cr18MoV", u"stainless_ingot", 58, 60, 5.0, 4.5, 7.0, 7.0, u"#9CA0AD",
     u"9cr18mov|9cr18|9cr",
     u"The budget 440C. Decent bite for little money."},
    {u"14c28n", u"Sandvik 14C28N", u"stainless_ingot", 58, 61, 5.0, 7.0, 8.0, 8.0, u"#7CF7D4",
     u"14c28n|sandvik 14c28n",
     u"The sensible budget pick. Tough and tidy."},
    {u"440c", u"440C", u"stainless_ingot", 57, 60, 4.5, 4.0, 7.0, 7.0, u"#9CA0AD",
     u"440c|440-c|440 c",
     u"The old stainless standard. Still respectable."},
    {u"440a", u"440A", u"stainless_ingot", 55, 58, 3.0, 5.5, 8.0, 8.5, u"#9CA0AD",
     u"440a|440-a|440 a",
     u"Low-carbon 440. Rust-shy and edge-shy."},
    {u"7cr17mov", u"7Cr17MoV", u"stainless_ingot", 55, 57, 3.0, 5.0, 7.5, 8.5, u"#9CA0AD",
     u"7cr17mov|7cr17|7cr",
     u"Gas-station steel. Rust-resistant, edge-indifferent."},
    {u"8cr14mov", u"8Cr14MoV", u"stainless_ingot", 56, 58, 3.5, 5.5, 6.5, 8.5, u"#9CA0AD",
     u"8cr14mov|8cr14",
     u"8Cr13MoV's close cousin. Cheap and cheerful."},
    {u"3cr13", u"3Cr13", u"stainless_ingot", 50, 54, 1.5, 6.0, 7.5, 9.5, u"#9CA0AD",
     u"3cr13|3cr13mov|3cr",
     u"Soft stainless. Rolls rather than chips."},
    {u"vg1", u"VG-1", u"stainless_ingot", 58, 60, 5.0, 4.5, 6.5, 7.0, u"#9CA0AD",
     u"vg1|vg-1|v gold 1",
     u"VG-10 without the cobalt. Plain and keen."},
    {u"bg42", u"BG-42", u"stainless_ingot", 60, 62, 6.5, 4.5, 6.5, 5.5, u"#00E5FF",
     u"bg42|bg-42|lescalloy bg42",
     u"Aircraft-bearing steel. A cult favourite."},
    {u"1075", u"1075 Carbon", u"carbon", 54, 57, 3.5, 8.5, 1.0, 9.5, u"#B36F00",
     u"1075|1075 carbon",
     u"Machete steel. Tough, simple, happy to be beaten."},
    {u"ar-rpm9", u"AR-RPM9", u"stainless_powder", 60, 62, 6.0, 6.0, 7.0, 6.5, u"#00E5FF",
     u"ar-rpm9|ar rpm9|arrpm9|rpm9",
     u"Italian powder stainless. Clean and even."},
    {u"k110", u"Bohler K110", u"tool_ingot", 58, 61, 6.0, 4.5, 4.5, 4.5, u"#FFAB00",
     u"k110|k-110|bohler k110|böhler k110",
     u"D2 with an Austrian accent."},
    {u"4cr13mov", u"4Cr13MoV", u"stainless_ingot", 52, 55, 2.0, 5.5, 7.5, 9.0, u"#9CA0AD",
     u"4cr13mov|4cr13",
     u"Soft and cheap. Touch it up often."},
    {u"14116", u"Krupp 4116", u"stainless_ingot", 54, 57, 3.0, 6.0, 7.5, 8.5, u"#9CA0AD",
     u"14116|1.4116|4116|x50crmov15|krupp 4116",
     u"German kitchen steel. Soft, stainless, forgiving."},
    {u"420hc", u"420HC", u"stainless_ingot", 56, 58, 3.0, 6.5, 8.0, 9.0, u"#9CA0AD",
     u"420hc|420 hc|420-hc",
     u"Soft, stainless and easy. Fine for a beater."},
    {u"m398", u"Bohler M398", u"stainless_powder", 61, 63, 9.5, 3.5, 8.5, 2.5, u"#7B61FF",
     u"m398|m-398|bohler m398|böhler m398",
     u"M390 with the dial turned up. Edge for days."},
    {u"s60v", u"CPM S60V", u"stainless_powder", 56, 58, 7.0, 3.5, 7.5, 4.0, u"#7B61FF",
     u"s60v|s-60v|cpm s60v|cpm-s60v|440v|cpm 440v",
     u"The old 440V. Wear-resistant, brittle when thin."},
    {u"15v", u"CPM 15V", u"tool_powder", 62, 66, 10.0, 2.5, 2.0, 1.0, u"#FF3D71",
     u"15v|cpm 15v|cpm-15v",
     u"Mostly carbide. The edge won't quit; neither will your sharpener."},
    {u"rex121", u"CPM Rex 121", u"tool_powder", 68, 72, 10.0, 1.5, 3.0, 1.0, u"#FF3D71",
     u"rex 121|rex121|rex-121|cpm rex 121|cpm rex121|cpm-rex121",
     u"Harder than most sharpeners. Glass-like wear."},
    {u"vanadis8", u"Vanadis 8", u"tool_powder", 62, 64, 9.0, 5.0, 2.5, 3.0, u"#FF3D71",
     u"vanadis 8|vanadis8|vanadis-8",
     u"Swedish 10V. Laser-sharp and slow to bring back."},
    {u"zmax", u"Z-Max", u"tool_powder", 62, 66, 9.5, 3.5, 3.0, 2.0, u"#FF3D71",
     u"zmax|z-max|z max",
     u"Maxamet-class wear. Bring patience."},
    {u"ztuff", u"Z-Tuff", u"tool_powder", 58, 62, 5.5, 10.0, 3.5, 7.0, u"#A6FF00",
     u"ztuff|z-tuff|z tuff",
     u"Toughest of the tough. Built to chop."},
}};
// clang-format on

struct MaterialRow {
    QStringView key;
    QStringView name;
    QStringView tint;
    QStringView aliases;
};

constexpr std::array<MaterialRow, 9> kMaterialRows{{
    {u"titanium", u"Titanium", u"#00E5FF", u"ti|titanium|6al4v|ti-6al-4v|cp ti"},
    {u"carbon-fiber", u"Carbon Fiber", u"#7B61FF", u"cf|carbon|carbon fiber|carbonfiber|twill"},
    {u"g10", u"G-10", u"#A6FF00", u"g10|g-10"},
    {u"micarta", u"Micarta", u"#FFAB00", u"micarta|linen micarta|canvas micarta"},
    {u"zirconium", u"Zirconium", u"#7CF7D4", u"zirc|zirconium|zr|timascus"},
    {u"copper", u"Copper", u"#FF8A4C", u"copper|cu|mokume|brass"},
    {u"aluminum", u"Aluminum", u"#9CA0AD", u"alu|aluminum|aluminium|6061|7075"},
    {u"stainless", u"Stainless", u"#C8CAD2", u"stainless|steel handle|416"},
    {u"wood", u"Wood", u"#B36F00", u"wood|burl|koa|ironwood|ebony"},
}};

// Steels that members type often enough to deserve a display name but that have no table row.
struct ExtraIdentity {
    QStringView key;
    QStringView name;
    QStringView aliases;
};

constexpr std::array<ExtraIdentity, 1> kExtraIdentities{{{u"10cr15mov", u"10Cr15MoV", u"10cr15mov"}}};

// What members type for "I don't know the steel".
constexpr std::array<QStringView, 13> kUnknownSteelWords{
    u"unknown", u"unspecified", u"not specified", u"unmarked",   u"n/a", u"na", u"none", u"null", u"tbd",
    u"?",       u"-",           u"\u2014",        u"undisclosed"};

// Lower-cased, without whitespace, underscores, hyphens and full stops.
QString matchKey(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.isSpace() || c == u'_' || c == u'-' || c == u'.')
            continue;
        out.append(c);
    }
    return out.toLower();
}

QStringList splitAliases(QStringView aliases) {
    QStringList out;
    for (const QStringView alias : aliases.split(u'|'))
        out.append(alias.toString());
    return out;
}

quint32 parseTint(const QString& tint) {
    return 0xFF000000u | (QStringView(tint).mid(1).toUInt(nullptr, 16) & 0xFFFFFFu);
}

struct SteelTables {
    std::vector<Steel> steels;
    QHash<QString, Steel> byKey;
    std::vector<SteelIdentity> identities;
    QHash<QString, qsizetype> steelSpellings;
    QHash<QString, qsizetype> identitySpellings;
};

// The first entry in table order wins a spelling that two entries share.
void addSpellings(QHash<QString, qsizetype>& index, qsizetype position, const QString& key,
                  const QString& name, const QStringList& aliases) {
    auto add = [&](const QString& spelling) {
        const QString k = matchKey(spelling);
        if (!k.isEmpty() && !index.contains(k))
            index.insert(k, position);
    };
    add(key);
    add(name);
    for (const QString& alias : aliases)
        add(alias);
}

const SteelTables& steelTables() {
    static const SteelTables tables = [] {
        SteelTables t;
        t.steels.reserve(kSteelRows.size());
        for (const SteelRow& row : kSteelRows) {
            t.steels.push_back(Steel{.key = row.key.toString(),
                                     .name = row.name.toString(),
                                     .family = row.family.toString(),
                                     .hrcLow = row.hrcLow,
                                     .hrcHigh = row.hrcHigh,
                                     .edgeRetention = row.edge,
                                     .toughness = row.toughness,
                                     .corrosionResistance = row.corrosion,
                                     .sharpenability = row.sharpening,
                                     .aliases = splitAliases(row.aliases),
                                     .description = row.description.toString(),
                                     .tint = row.tint.toString()});
        }
        for (const Steel& steel : t.steels) {
            t.byKey.insert(steel.key, steel);
            t.identities.push_back(
                SteelIdentity{.key = steel.key, .name = steel.name, .aliases = steel.aliases});
        }
        for (const ExtraIdentity& extra : kExtraIdentities)
            t.identities.push_back(SteelIdentity{.key = extra.key.toString(),
                                                 .name = extra.name.toString(),
                                                 .aliases = splitAliases(extra.aliases)});
        for (qsizetype i = 0; i < qsizetype(t.steels.size()); ++i)
            addSpellings(t.steelSpellings, i, t.steels[i].key, t.steels[i].name, t.steels[i].aliases);
        for (qsizetype i = 0; i < qsizetype(t.identities.size()); ++i)
            addSpellings(t.identitySpellings, i, t.identities[i].key, t.identities[i].name,
                         t.identities[i].aliases);
        return t;
    }();
    return tables;
}

struct MaterialTable {
    std::vector<Material> materials;
    QHash<QString, qsizetype> spellings;
};

const MaterialTable& materialTable() {
    static const MaterialTable table = [] {
        MaterialTable t;
        for (const MaterialRow& row : kMaterialRows)
            t.materials.push_back(Material{.key = row.key.toString(),
                                           .name = row.name.toString(),
                                           .tint = row.tint.toString(),
                                           .aliases = splitAliases(row.aliases)});
        for (qsizetype i = 0; i < qsizetype(t.materials.size()); ++i)
            addSpellings(t.spellings, i, t.materials[i].key, t.materials[i].name, t.materials[i].aliases);
        return t;
    }();
    return table;
}

std::optional<qsizetype> spellingAt(const QHash<QString, qsizetype>& index, const QString& text) {
    const auto it = index.constFind(matchKey(text));
    if (it == index.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace

std::array<double, 4> Steel::vector() const {
    return {edgeRetention, toughness, corrosionResistance, sharpenability};
}

quint32 Steel::tintColor() const {
    return parseTint(tint);
}

quint32 Material::tintColor() const {
    return parseTint(tint);
}

std::span<const Steel> steels() {
    return steelTables().steels;
}

const QHash<QString, Steel>& steelByKey() {
    return steelTables().byKey;
}

const Steel* resolveSteel(const std::optional<QString>& text) {
    if (!text || text->isEmpty())
        return nullptr;
    const SteelTables& t = steelTables();
    const std::optional<qsizetype> at = spellingAt(t.steelSpellings, *text);
    return at ? &t.steels[std::size_t(*at)] : nullptr;
}

std::span<const SteelIdentity> steelIdentities() {
    return steelTables().identities;
}

const SteelIdentity* resolveSteelIdentity(const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty())
        return nullptr;
    const SteelTables& t = steelTables();
    const std::optional<qsizetype> at = spellingAt(t.identitySpellings, *text);
    return at ? &t.identities[std::size_t(*at)] : nullptr;
}

QString steelName(const QString& text) {
    const SteelIdentity* identity = resolveSteelIdentity(text);
    return identity ? identity->name : text;
}

std::optional<QString> steelDisplay(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString lower = trimmed.toLower();
    for (const QStringView word : kUnknownSteelWords)
        if (lower == word)
            return std::nullopt;
    return steelName(trimmed);
}

std::span<const Material> handleMaterials() {
    return materialTable().materials;
}

const Material* resolveMaterial(const std::optional<QString>& text) {
    if (!text || text->isEmpty())
        return nullptr;
    const MaterialTable& t = materialTable();
    const std::optional<qsizetype> at = spellingAt(t.spellings, *text);
    return at ? &t.materials[std::size_t(*at)] : nullptr;
}

} // namespace dadav
