// The wiring check's texts (findings, severities, thresholds and the
// command's report), merged into the catalogue.
#include "tooltexts.h"

namespace {

// clang-format off
const CatalogueText texts[] = {
    // Findings: what each check says when all is well and when it is not.
    {"各相均有电压", "voltage present on every phase"},
    {"%1相无电压或电压过低：检查电压线、熔断器和电压互感器", "no or too little voltage on phase %1: check its voltage wire, fuse and PT"},
    {"三相电压平衡", "phase voltages balanced"},
    {"电压不平衡：%1相偏离平均值最多", "voltage unbalance: phase %1 furthest from the mean"},
    {"线电压约为相电压的 1.73 倍", "line voltages 1.73 times the phase voltages"},
    {"%1相电压接反：线电压与相电压不成 1.73 倍", "voltage connection of phase %1 reversed: its line voltages are not 1.73 times the phase voltages"},
    {"线电压 %1 与相电压不成 1.73 倍", "line voltages %1 not 1.73 times the phase voltages"},
    {"无缺相电流", "no phase without current beside loaded ones"},
    {"%1相无电流而其他相有电流：电流互感器开路或未接好，或该相无负载", "no current on phase %1 while the others carry current: CT open or not connected, or no load on that phase"},
    {"三相电流平衡", "phase currents balanced"},
    {"电流不平衡：%1相偏离平均值最多", "current unbalance: phase %1 furthest from the mean"},
    {"各相电流方向与本相电压一致", "the current on every loaded phase runs with its own voltage"},
    {"未判断：各相功率均反向，见 power_all_negative", "not judged: every phase's power reversed alike, see power_all_negative"},
    {"%1相电流反向：电流互感器或其二次接线接反", "CT of phase %1 reversed: the current on its input runs against its voltage"},
    {"%1相有功功率为负：该相若自带发电并向电网送电，读数与此相同，应关闭发电后复查", "negative active power on phase %1: a phase with generation of its own that feeds power out reads just the same, so check again with the generation off"},
    {"未判定：读数不能确定是否有电流反向，见 ct_wrong_phase", "not told: the readings leave open whether a current is reversed, see ct_wrong_phase"},
    {"并非各负载相均读作本相电流反向", "not every loaded phase reads as its own current reversed"},
    {"各负载相（%1相）有功功率均为负：正在向电网送电，或%1相的电流互感器全部接反；应关闭发电后复查", "active power negative on every loaded phase (%1): the site exports, or the CTs of phase %1 are all reversed; check again with the generation off"},
    {"各相电流均属本相", "every loaded input carries its own phase's current"},
    {"%1相电流互感器接线有误", "CT wiring wrong on phase %1"},
    {"%1相的接线无法由相角判断", "wiring of phase %1 not told by its angle"},
    {"%1、%2相电流互感器互换（各自的输入接的是对方的电流）", "CTs of phases %1 and %2 exchanged (each input carries the other's current)"},
    {"%1相的输入接的是%2相的电流", "phase %1's input carries phase %2's current"},
    {"%1相的输入接的是%2相的反向电流", "phase %1's input carries phase %2's current reversed"},
    {"%1相的输入接的是另一相的电流：相序 A-B-C 时为%2相，A-C-B 时为%3相", "phase %1's input carries another phase's current: phase %2's if the voltages run A-B-C, phase %3's if A-C-B"},
    {"%1相的输入接的是另一相的反向电流：相序 A-B-C 时为%2相，A-C-B 时为%3相", "phase %1's input carries another phase's current reversed: phase %2's if the voltages run A-B-C, phase %3's if A-C-B"},
    {"%1相电流互感器接反", "phase %1's CT reversed"},
    {"，电压相序为 A-C-B 时", ", with the voltages in the sequence A-C-B"},
    {"，电压相序为 A-B-C 时", ", with the voltages in the sequence A-B-C"},
    {"%1相中有电流互感器接线有误，读数无法确定是哪一相", "CT wiring wrong on at least one of phase %1, and the readings cannot tell which"},
    {"各负载相的相角同样偏离负载范围 %1°：负载超出设定范围，或全部电流互感器同样接错", "every loaded phase's angle lies %1 deg off the load range alike: the load runs outside the range, or every CT is miswired alike"},
    {"%1相 %2°", "phase %1 at %2 deg"},
    {"负载相角在设定范围（%1° 至 %2°）内时：", "With the load's angle in the range (%1 to %2 deg): "},
    {"负载相角在设定范围外的 %1° 至 %2° 时：", "With the load's angle outside the range, at %1 to %2 deg: "},
    {"各相均按原接线", "every CT as wired"},
    {"读数无法区分以上几种情况：请核对负载的功率因数，或用 --load-pf 设定负载范围", "The readings cannot tell these apart: check the load's power factor, or set the load range with --load-pf"},
    {"读数无法区分以上几种情况：负载实际的功率因数决定哪一种成立，请核对", "The readings cannot tell these apart: the load's actual power factor decides which holds, so check it"},
    {"%1相相角 %2° 不符合任何接线特征，未判断", "angle of phase %1 (%2 deg) fits no wiring signature of the load range: not judged"},
    {"%1相相角 %2° 符合多种接线，读数无法区分：", "angle of phase %1 (%2 deg) fits more than one wiring and the readings cannot tell which: "},
    {"按原接线", "as wired"},
    {"电流互感器接反", "its CT reversed"},
    {"接的是%1相的电流", "phase %1's current"},
    {"接的是%1相的反向电流", "phase %1's current reversed"},
    {"；", "; "},
    {"：", ": "},
    {"或", " or "},
    {"，", ", "},
    {"。", ". "},
    {"总功率等于各相之和，视在功率等于电压乘电流", "totals equal the phase sums, apparent power equals voltage times current"},
    {"仪表数据不一致：%1（变比设置错误或仪表故障）", "the meter's values do not add up: %1 (wrong ratio setting or faulty meter)"},
    {"频率正常", "frequency normal"},
    {"无电压，未检查频率", "no voltage: frequency not checked"},
    {"频率超出 %1–%2 Hz：仪表测到的不是电网电压？", "frequency outside %1-%2 Hz: is the meter measuring the mains?"},
    {"频率偏离 %1 Hz 过多", "frequency too far from %1 Hz"},
    {"未判断：有电压的相少于两相", "not judged: fewer than two phases with voltage"},
    {"各相均无负载", "no load on any phase"},
    {"未判断：带负载的相少于两相", "not judged: fewer than two loaded phases"},
    {"未判断：没有电压正常且带负载的相", "not judged: no loaded phase with a sound voltage"},
    {"正常", "ok"},
    {"告警", "warning"},
    {"故障", "fault"},
    // Thresholds.
    {"阈值 %1 的值“%2”无效：应为 %3 到 %4 之间的数", "invalid value '%2' for threshold %1: expected a number from %3 to %4"},
    {"未知的阈值“%1”：应为 名称=值，名称为 %2", "unknown threshold '%1': expected NAME=VALUE, NAME one of %2"},
    {"负载功率因数范围“%1”无效：应为两端以冒号分隔，如 0.8lag:0.95lead（每端为 0 到 1 的功率因数后接 lag 或 lead，功率因数为 1 的一端可只写 1）", "invalid load power factor range '%1': expected two ends separated by a colon, such as 0.8lag:0.95lead (each end a PF from 0 to 1 followed by lag or lead, or just 1 for unity)"},
    {"frequency_min_hz 应小于 frequency_max_hz", "frequency_min_hz must be below frequency_max_hz"},
    // tm8215c-cli check.
    {"应为 1 到 1000 之间的整数", "expected a whole number from 1 to 1000"},
    {"检查项", "Check"},
    {"结果", "Result"},
    {"说明", "Finding"},
    {"地址 %1 接线检查：电流倍率 %2，电压倍率 %3，判断周期 %4", "Wiring check of address %1: CT ratio %2, PT ratio %3, cycles judged: %4"},
    {"故障 %1 项，告警 %2 项", "faults: %1, warnings: %2"},
};
// clang-format on

} // namespace

// Each entry pairs a Chinese text, as passed to translateText, with its English rendering.
// Placeholders such as %1 and %2 must appear in both halves, because arg fills them by number; the
// English may reorder them, as in the threshold message. Punctuation fragments such as the Chinese
// semicolon and comma map to English punctuation with a following space, so joined findings read
// correctly. Some entries mention command options or finding ids, such as --load-pf and
// ct_wrong_phase, which must match their English spelling elsewhere.
const CatalogueSection wiringCheckTexts = catalogueSection(texts);
