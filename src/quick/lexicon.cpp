// The data of quick/lexicon.hpp.  Each list says what it is for at its
// declaration; add words here, the rules read them as they stand.
#include "quick/lexicon.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace quick::lexicon {

namespace {

// Converts a Period to an int so that it can fill an int place of an Entry and still be used
// inside the constexpr arrays. In {"今晚", W::day_rel, 0, P(Period::evening)}, the day offset is 0
// and the period goes in the fourth place.
constexpr int P(Period p) { return static_cast<int>(p); }

// clang-format off
constexpr Entry kChinese[] = {
    {"今天", W::day_rel, 0}, {"今日", W::day_rel, 0}, {"今儿", W::day_rel, 0}, {"今儿个", W::day_rel, 0},
    {"明天", W::day_rel, 1}, {"明日", W::day_rel, 1}, {"明儿", W::day_rel, 1}, {"明儿个", W::day_rel, 1},
    {"后天", W::day_rel, 2}, {"後天", W::day_rel, 2}, {"后儿", W::day_rel, 2}, {"後兒", W::day_rel, 2},
    {"后儿个", W::day_rel, 2}, {"大后天", W::day_rel, 3}, {"大後天", W::day_rel, 3},
    {"昨天", W::day_rel, -1}, {"昨日", W::day_rel, -1}, {"昨儿", W::day_rel, -1}, {"昨儿个", W::day_rel, -1},
    {"前天", W::day_rel, -2}, {"前儿", W::day_rel, -2}, {"前儿个", W::day_rel, -2}, {"大前天", W::day_rel, -3},
    {"今晚", W::day_rel, 0, P(Period::evening)}, {"今夜", W::day_rel, 0, P(Period::evening)},
    {"明晚", W::day_rel, 1, P(Period::evening)}, {"昨晚", W::day_rel, -1, P(Period::evening)},
    {"昨夜", W::day_rel, -1, P(Period::evening)}, {"今早", W::day_rel, 0, P(Period::morning)},
    {"明早", W::day_rel, 1, P(Period::morning)}, {"今晨", W::day_rel, 0, P(Period::morning)},
    {"明晨", W::day_rel, 1, P(Period::morning)},
    {"周", W::week}, {"週", W::week}, {"星期", W::week}, {"礼拜", W::week}, {"禮拜", W::week},
    {"周末", W::weekend}, {"週末", W::weekend}, {"星期末", W::weekend},
    {"下", W::marker, 1}, {"下个", W::marker, 1}, {"下個", W::marker, 1},
    {"下下", W::marker, 2}, {"下下个", W::marker, 2}, {"下下個", W::marker, 2},
    {"上", W::marker, -1}, {"上个", W::marker, -1}, {"上個", W::marker, -1},
    {"上上", W::marker, -2}, {"上上个", W::marker, -2}, {"上上個", W::marker, -2},
    {"这", W::marker, 0}, {"這", W::marker, 0}, {"这个", W::marker, 0}, {"這個", W::marker, 0},
    {"本", W::marker, 0},
    {"月", W::month}, {"个月", W::month_unit}, {"個月", W::month_unit},
    {"初", W::month_part, 1}, {"中", W::month_part, 15}, {"中旬", W::month_part, 15},
    {"底", W::month_part, 31}, {"末", W::month_part, 31},
    {"号", W::day_mark}, {"號", W::day_mark}, {"日", W::ri}, {"天", W::tian},
    {"小时", W::hour_unit}, {"小時", W::hour_unit}, {"钟头", W::hour_unit}, {"鐘頭", W::hour_unit},
    {"分钟", W::minute_unit}, {"分鐘", W::minute_unit}, {"分", W::fen},
    {"点", W::dian}, {"點", W::dian}, {"时", W::dian}, {"時", W::dian}, {"点钟", W::dian}, {"點鐘", W::dian},
    {"个", W::ge}, {"個", W::ge}, {"半", W::half}, {"一刻", W::quarter, 15}, {"三刻", W::quarter, 45},
    {"整", W::zheng},
    {"后", W::after}, {"後", W::after}, {"以后", W::after}, {"以後", W::after}, {"之后", W::after},
    {"之後", W::after}, {"过后", W::after},
    {"前", W::before}, {"以前", W::before}, {"之前", W::before},
    {"凌晨", W::period, P(Period::small_hours)}, {"半夜", W::period, P(Period::small_hours)},
    {"清晨", W::period, P(Period::morning)}, {"早上", W::period, P(Period::morning)},
    {"早晨", W::period, P(Period::morning)}, {"上午", W::period, P(Period::morning)},
    {"中午", W::period, P(Period::noon)}, {"下午", W::period, P(Period::afternoon)},
    {"午后", W::period, P(Period::afternoon)}, {"傍晚", W::period, P(Period::dusk)},
    {"黄昏", W::period, P(Period::dusk)}, {"晌午", W::period, P(Period::noon)}, {"清早", W::period, P(Period::morning)},
    {"午夜", W::unread},
    {"晚上", W::period, P(Period::evening)}, {"夜里", W::period, P(Period::evening)},
    {"夜间", W::period, P(Period::evening)}, {"晚间", W::period, P(Period::evening)},
    {"深夜", W::period, P(Period::evening)},
    // parts of the day said by what happens in them
    {"下班后", W::period, P(Period::dusk)}, {"下班以后", W::period, P(Period::dusk)},
    {"下了班", W::period, P(Period::dusk)}, {"放学后", W::period, P(Period::dusk)},
    {"放学以后", W::period, P(Period::dusk)}, {"放了学", W::period, P(Period::dusk)},
    {"午饭后", W::period, P(Period::afternoon)}, {"午饭以后", W::period, P(Period::afternoon)},
    {"吃完午饭", W::period, P(Period::afternoon)}, {"吃过午饭", W::period, P(Period::afternoon)},
    {"午休后", W::period, P(Period::afternoon)}, {"晚饭后", W::period, P(Period::evening)},
    {"晚饭以后", W::period, P(Period::evening)}, {"吃完晚饭", W::period, P(Period::evening)},
    {"吃过晚饭", W::period, P(Period::evening)}, {"天亮前", W::period, P(Period::small_hours)},
    {"早", W::period, P(Period::morning), 1}, {"晚", W::period, P(Period::evening), 1},
    {"到", W::range}, {"至", W::range},
    {"第", W::ordinal}, {"年", W::year},
    {"今年", W::year_rel, 0}, {"明年", W::year_rel, 1}, {"后年", W::year_rel, 2}, {"去年", W::year_rel, -1},
    {"前年", W::year_rel, -2},
    // Festivals on a day of the calendar (value month * 100 + day); those of
    // the lunar calendar (extra 1) and 清明 (a solar term, value 0) are time
    // words the grammar does not read, so a line naming one has no time.
    {"元旦", W::festival, 101}, {"情人节", W::festival, 214}, {"妇女节", W::festival, 308},
    {"愚人节", W::festival, 401}, {"劳动节", W::festival, 501}, {"五一", W::festival, 501},
    {"青年节", W::festival, 504}, {"儿童节", W::festival, 601}, {"建党节", W::festival, 701},
    {"建军节", W::festival, 801}, {"教师节", W::festival, 910}, {"国庆", W::festival, 1001},
    {"国庆节", W::festival, 1001}, {"万圣节", W::festival, 1031}, {"平安夜", W::festival, 1224},
    {"圣诞", W::festival, 1225}, {"圣诞节", W::festival, 1225},
    {"春节", W::festival, 101, 1}, {"过年", W::festival, 101, 1}, {"除夕", W::festival, 1230, 1},
    {"年三十", W::festival, 1230, 1}, {"大年三十", W::festival, 1230, 1},
    {"元宵", W::festival, 115, 1}, {"元宵节", W::festival, 115, 1}, {"端午", W::festival, 505, 1},
    {"端午节", W::festival, 505, 1}, {"七夕", W::festival, 707, 1}, {"中秋", W::festival, 815, 1},
    {"中秋节", W::festival, 815, 1}, {"重阳", W::festival, 909, 1}, {"重阳节", W::festival, 909, 1},
    {"腊八", W::festival, 1208, 1}, {"清明", W::festival, 0}, {"清明节", W::festival, 0},
    {"明后天", W::unread},
    {"差", W::cha}, {"过", W::guo}, {"過", W::guo},
    {"每", W::every}, {"每个", W::every}, {"每個", W::every}, {"每隔", W::every},
    {"次", W::times}, {"回", W::times}, {"趟", W::times}, {"遍", W::times},
    // Read as themselves, so that no date or clock is taken from inside them.
    // (None begins with 点: "3点开会" reads 点 as the clock's.)
    {"马上", W::block}, {"馬上", W::block}, {"时间", W::block}, {"时候", W::block}, {"时刻", W::block}, {"分享", W::block}, {"分析", W::block},
    {"分别", W::block}, {"分开", W::block}, {"分配", W::block}, {"分工", W::block}, {"分类", W::block},
    {"分组", W::block}, {"前台", W::block}, {"前面", W::block}, {"后面", W::block}, {"后来", W::block},
    {"上班", W::block}, {"下班", W::block}, {"上下", W::block}, {"中间", W::block}, {"中心", W::block},
    {"月饼", W::block}, {"日记", W::block}, {"日报", W::block}, {"天气", W::block}, {"本来", W::block},
    {"本人", W::block}, {"这样", W::block}, {"这些", W::block}, {"下载", W::block}, {"上传", W::block},
    {"早点", W::block}, {"晚点", W::block}, {"周边", W::block}, {"周围", W::block}, {"周到", W::block},
    {"周年", W::block}, {"周期", W::block}, {"周岁", W::block}, {"周全", W::block}, {"周转", W::block},
    {"然后", W::block}, {"随后", W::block}, {"最后", W::block}, {"今后", W::block}, {"此后", W::block},
    {"往后", W::block}, {"背后", W::block}, {"落后", W::block}, {"差不多", W::block}, {"差点", W::block},
    {"过来", W::block}, {"过去", W::block}, {"通过", W::block}, {"经过", W::block}, {"难过", W::block},
    {"不过", W::block}, {"一下", W::block}, {"回来", W::block}, {"回去", W::block}, {"回家", W::block}, {"回复", W::block},
    {"过户", W::block}, {"过安检", W::block}, {"过关", W::block}, {"过敏", W::block}, {"过期", W::block},
    {"超过", W::block}, {"错过", W::block}, {"路过", W::block}, {"度过", W::block},
    // Seasons, holidays and lunar months: time words the grammar does not read.
    {"春天", W::unread}, {"夏天", W::unread}, {"秋天", W::unread}, {"冬天", W::unread},
    {"黄金周", W::unread}, {"正月", W::unread}, {"腊月", W::unread}, {"寒假", W::unread}, {"暑假", W::unread},
    {"节前", W::unread}, {"节后", W::unread}, {"一早", W::period, P(Period::morning)},
    // A change of plan: what follows replaces the time before it.
    {"调到", W::change}, {"改到", W::change}, {"推迟到", W::change}, {"推到", W::change}, {"提前到", W::change},
    {"改成", W::change}, {"挪到", W::change}, {"换到", W::change}, {"延期到", W::change}, {"延到", W::change},
    {"改在", W::change}, {"移到", W::change}, {"顺延到", W::change},
};

// Keys are all lower case, and a table lookup compares whole texts, so "Monday" finds nothing
// unless the caller lowers it first. The same exactness is why each spelling of tomorrow has its
// own entry. Weekdays count from monday 0 to sunday 6, the numbering of the generated Chinese
// weekdays (周一 0, 周日 and 周天 6). Months count from 1. Some entries carry a fourth place that their
// neighbours leave out: "may" and the short month names have 1, "january" and "june" have none,
// and "eow" has 1 where "eod" has 2.
constexpr Entry kEnglish[] = {
    {"today", W::e_day_rel, 0}, {"tonight", W::e_day_rel, 0, P(Period::evening)},
    {"tomorrow", W::e_day_rel, 1}, {"tmr", W::e_day_rel, 1}, {"tmrw", W::e_day_rel, 1},
    {"tmw", W::e_day_rel, 1}, {"tmrow", W::e_day_rel, 1}, {"tomorow", W::e_day_rel, 1},
    {"tommorow", W::e_day_rel, 1}, {"tommorrow", W::e_day_rel, 1}, {"yesterday", W::e_day_rel, -1},
    {"2day", W::e_day_rel, 0}, {"2nite", W::e_day_rel, 0, P(Period::evening)}, {"2moro", W::e_day_rel, 1},
    {"2morrow", W::e_day_rel, 1}, {"2mrw", W::e_day_rel, 1}, {"2mro", W::e_day_rel, 1},
    {"monday", W::e_weekday, 0}, {"tuesday", W::e_weekday, 1}, {"wednesday", W::e_weekday, 2},
    {"thursday", W::e_weekday, 3}, {"friday", W::e_weekday, 4}, {"saturday", W::e_weekday, 5},
    {"sunday", W::e_weekday, 6},
    {"mon", W::e_weekday_abbr, 0}, {"tue", W::e_weekday_abbr, 1}, {"tues", W::e_weekday_abbr, 1},
    {"wed", W::e_weekday_abbr, 2}, {"weds", W::e_weekday_abbr, 2}, {"thu", W::e_weekday_abbr, 3},
    {"thur", W::e_weekday_abbr, 3}, {"thurs", W::e_weekday_abbr, 3}, {"fri", W::e_weekday_abbr, 4},
    {"sat", W::e_weekday_abbr, 5}, {"sun", W::e_weekday_abbr, 6},
    {"january", W::e_month_name, 1}, {"february", W::e_month_name, 2}, {"march", W::e_month_name, 3},
    {"april", W::e_month_name, 4}, {"may", W::e_month_name, 5, 1}, {"june", W::e_month_name, 6},
    {"july", W::e_month_name, 7}, {"august", W::e_month_name, 8}, {"september", W::e_month_name, 9},
    {"october", W::e_month_name, 10}, {"november", W::e_month_name, 11}, {"december", W::e_month_name, 12},
    {"jan", W::e_month_name, 1, 1}, {"feb", W::e_month_name, 2, 1}, {"mar", W::e_month_name, 3, 1},
    {"apr", W::e_month_name, 4, 1}, {"jun", W::e_month_name, 6, 1}, {"jul", W::e_month_name, 7, 1},
    {"aug", W::e_month_name, 8, 1}, {"sep", W::e_month_name, 9, 1}, {"sept", W::e_month_name, 9, 1},
    {"oct", W::e_month_name, 10, 1}, {"nov", W::e_month_name, 11, 1}, {"dec", W::e_month_name, 12, 1},
    {"next", W::e_marker, 1}, {"last", W::e_marker, -1}, {"this", W::e_marker, 0}, {"coming", W::e_marker, 2},
    {"week", W::e_week}, {"wk", W::e_week}, {"month", W::e_month}, {"weekend", W::e_weekend},
    {"in", W::e_in}, {"ago", W::e_ago}, {"at", W::e_at}, {"on", W::e_on}, {"by", W::e_by}, {"and", W::e_and},
    {"the", W::e_the}, {"of", W::e_of},
    {"a", W::e_a}, {"an", W::e_a}, {"half", W::e_half},
    {"one", W::e_numword, 1}, {"two", W::e_numword, 2}, {"three", W::e_numword, 3}, {"four", W::e_numword, 4},
    {"five", W::e_numword, 5}, {"six", W::e_numword, 6}, {"seven", W::e_numword, 7}, {"eight", W::e_numword, 8},
    {"nine", W::e_numword, 9}, {"ten", W::e_numword, 10}, {"eleven", W::e_numword, 11},
    {"twelve", W::e_numword, 12},
    {"min", W::e_unit, u_minute}, {"mins", W::e_unit, u_minute}, {"minute", W::e_unit, u_minute},
    {"minutes", W::e_unit, u_minute}, {"h", W::e_unit, u_hour}, {"hr", W::e_unit, u_hour},
    {"hrs", W::e_unit, u_hour}, {"hour", W::e_unit, u_hour}, {"hours", W::e_unit, u_hour},
    {"days", W::e_unit, u_day}, {"weeks", W::e_unit, u_week}, {"wks", W::e_unit, u_week},
    {"months", W::e_unit, u_month}, {"year", W::e_unit, u_year}, {"years", W::e_unit, u_year},
    {"am", W::e_ampm, 0}, {"pm", W::e_ampm, 1}, {"oclock", W::e_oclock},
    {"noon", W::e_noon}, {"midday", W::e_noon}, {"midnight", W::e_midnight},
    {"morning", W::e_period, P(Period::morning)}, {"afternoon", W::e_period, P(Period::afternoon)},
    {"evening", W::e_period, P(Period::evening)}, {"night", W::e_period, P(Period::evening)},
    {"day", W::e_day}, {"after", W::e_after}, {"before", W::e_before},
    {"to", W::e_to}, {"until", W::e_to}, {"till", W::e_to}, {"til", W::e_to},
    {"past", W::e_past}, {"quarter", W::e_quarter}, {"end", W::e_end}, {"eod", W::e_end, 2},
    {"from", W::e_from}, {"now", W::e_now},
    {"every", W::e_every}, {"each", W::e_every}, {"between", W::e_between},
    // Holidays on no fixed day of the calendar: time words the grammar does not read.
    {"thanksgiving", W::unread}, {"easter", W::unread}, {"passover", W::unread}, {"hanukkah", W::unread},
    {"diwali", W::unread}, {"ramadan", W::unread}, {"eow", W::e_end, 1},
};

// Under starts_with_any, "涨" already matches "涨了". Under ends_with_any, "涨了" ends in "了", not "涨",
// so the longer forms count only there or under is_one_of.
constexpr std::string_view kCountVerbs[] = {"有",   "整理", "提",   "列",   "总结", "讲",   "写",  "补充", "归纳",
                                            "记下", "涨",   "跌",   "扣",   "加",   "减",   "多",  "少",   "共",
                                            "这",   "那",   "以下", "如下", "以上", "涨了", "跌了", "汇报", "讨论",
                                            "梳理", "列出", "提出", "分享", "交", "谈谈", "说说"};
// The single character "分" makes starts_with_any true for any text that begins with it, such as
// "分钟". It also makes ends_with_any true for "得分".
constexpr std::string_view kCountNouns[] = {
    "意见", "建议", "想法", "看法", "要求", "原因", "内容", "问题", "注意", "体会", "感想", "好处",
    "理由", "要点", "共识", "结论", "改进", "不足", "需求", "反馈", "事项", "心得", "疑问", "顾虑",
    "原则", "区别", "不同", "收获", "经验", "教训", "启发", "措施", "方面", "优势", "缺点", "优点",
    "特点", "观点", "说明", "思考", "计划", "变化", "步骤", "目标", "任务", "东西", "事情", "分",
    "风险", "进展", "进度", "困难", "挑战", "亮点", "难点", "重点", "关键", "疑点", "感受", "方案"};
// "%" is the ASCII sign. Every test in this file compares UTF-8 bytes, so the full-width "％" does
// not match it.
constexpr std::string_view kQuantityAfterClock[] = {"人", "楼", "層", "层", "元", "块", "岁", "次", "位",
                                                    "名", "%",  "米", "公里"};
// Simplified and traditional forms stand side by side (楼 and 樓, 线 and 線), because they are
// different characters with different bytes and a byte comparison sees no link between them.
constexpr std::string_view kLabelAfter[] = {
    "楼",   "樓", "线", "線", "门", "門", "口",   "位", "厅", "廳",   "室",   "房",   "桌",   "床",
    "车",   "車", "机", "機", "院", "码", "碼",   "店", "包", "间",   "間",   "台",   "馆",   "館",
    "窗",   "站", "柜", "櫃", "厂", "廠", "仓",   "倉", "座", "排",   "箱",   "牌",   "栋",   "棟",
    "区",   "區", "场", "場", "厢", "舱", "艙",   "闸", "坑", "提案", "方案", "文件", "会议", "单元",
    "选手", "航", "病", "诊", "展", "档", "窗口", "货", "球", "队",   "隊",   "字",   "电池", "出口",
    "入口", "议题", "储物", "教室", "电梯", "工位", "梯",   "板", "屏", "道"};
// "楼" is also in kLabelAfter, and "号码" also in kOtherNumberWords.
constexpr std::string_view kLabelBefore[] = {"房间", "会议室", "包间", "登机口", "站台", "车厢",
                                             "座位", "工位",   "门牌", "单元",   "编号", "单号",
                                             "订单", "航站楼", "地铁", "公交",   "号码", "楼"};
// Short entries such as "上", "下" and "早" make starts_with_any true for every text that begins with
// them. "上午" is matched both by itself and by "上", so the longer word adds something only under
// is_one_of or ends_with_any.
constexpr std::string_view kDayFollowers[] = {
    // time and period words, before and after
    "上午", "下午", "中午", "晚上", "早上", "凌晨", "傍晚", "夜里", "早", "晚", "前", "后", "之前", "以前",
    "之后", "以后", "左右", "开始", "截止", "为止", "到", "至", "当天", "全天", "那天", "的", "整天", "一早",
    "起", "之间", "或", "周", "星期", "礼拜", "这天", "夜", "深夜",
    // little words of a person or a plan
    "和", "跟", "与", "同", "给", "找", "约", "在", "我", "你", "他", "她", "咱", "大家", "要", "得", "需", "记得",
    "别", "再", "就", "才", "都", "也", "还", "是", "有", "会", "可", "能", "一起", "请",
    // verbs of meeting and doing
    "开", "见", "交", "去", "来", "回", "出", "上", "下", "发", "办", "做", "完", "提", "付", "缴", "还", "吃",
    "喝", "聊", "打", "看", "参", "举", "面", "体", "复", "考", "飞", "搬", "报", "放", "过", "值", "结", "聚",
    "接", "送", "拿", "取", "买", "订", "签", "谈", "讨", "汇", "确", "准", "检", "补", "收", "寄", "约", "生", "休",
    "出差", "提醒", "提交", "到期", "截至", "生日", "搬家", "领",
    // people whose day it is (12号妈妈生日)
    "妈妈", "爸爸", "老婆", "老公", "孩子", "儿子", "女儿", "爷爷", "奶奶", "外婆", "外公",
    // what happens on a day
    "婚礼", "婚宴", "聚会", "聚餐", "年会", "晚宴", "午宴", "面试", "考试", "体检", "开学", "放假", "发薪", "发工资",
    "出院", "入职", "离职", "截稿", "复诊", "手术", "航班", "演出", "比赛", "答辩", "满月", "家长会", "团建", "值班"};

// "bar " and "pub " keep a trailing space that is compared like any other byte. A text "bar
// tonight" starts with "bar ", but "barber" does not. "晚" is the only Chinese entry.
constexpr std::string_view kEveningWords[] = {"dinner", "drinks", "party", "tonight", "evening", "night", "supper",
                                             "movie", "concert", "bar ", "pub ", "晚"};
// The English entries are lower case, so a text written "Morning" matches none of them unless
// lowered first.
constexpr std::string_view kMorningWords[] = {"breakfast", "morning", "早"};
// All single characters. is_one_of("出差", verbs_that_begin_nouns) is false, while
// starts_with_any("出差", verbs_that_begin_nouns) is true.
constexpr std::string_view kVerbsThatBeginNouns[] = {"出", "取", "检", "报", "收", "体", "考", "复", "候",
                                                    "登", "开", "发", "举", "结", "放", "接", "送", "值", "领"};

// Chinese and English words share one list. "ver" is a prefix of "version", so under
// starts_with_any the entry "version" adds nothing, while is_one_of needs both.
constexpr std::string_view kQuantityBefore[] = {
    "利率", "汇率", "费率", "税率", "比率", "比例", "占比", "完成度", "进度", "比分", "得分", "评分", "打分", "分数",
    "成绩", "版本", "体温", "温度", "涨幅", "跌幅", "增长", "增速", "折扣", "打折", "满意度", "难度", "好评率",
    "评价", "score", "rate",
    "version", "ver", "rating"};
// Under ends_with_any, "小" also matches text ending in "最小". Under starts_with_any, "新" matches
// any text beginning with 新.
constexpr std::string_view kCountModifiers[] = {"修改", "改进", "具体", "主要", "重要", "个人", "初步", "核心",
                                                "关键", "整改", "优化", "补充", "新", "小"};
// Under starts_with_any, "辛苦" already covers "辛苦了" and "辛苦啦", and "谢谢" covers "谢谢你" and "谢谢大家".
// The longer forms count only for is_one_of or ends_with_any. "辛苦了" and "麻烦了" appear in
// kCourtesies as well.
constexpr std::string_view kDayCourtesies[] = {
    "辛苦了", "辛苦啦", "辛苦", "谢谢", "谢谢你", "谢谢大家", "多谢", "麻烦了", "麻烦你了", "很开心", "很高兴", "玩得开心",
    // how the day went for the one writing: 今天很累，明天再说
    "太累了", "太累", "好累", "好累啊", "很累", "很累了", "累了", "累死了", "太忙了", "太忙", "好忙", "很忙", "忙死了"};
// Each of these fifteen words contains 过 and is also entered in kChinese with the kind W::block.
constexpr std::string_view kNotPastGuo[] = {"过户", "过安检", "过关", "过敏", "过期", "通过", "超过", "错过",
                                            "经过", "不过", "难过", "路过", "度过", "过来", "过去"};
// Every entry ends in 的. Under ends_with_any, "到的" also matches text ending in "收到的" or "拿到的".
constexpr std::string_view kJustOfAThing[] = {"签的", "买的", "到的", "发的", "收到的", "拿到的", "做好的",
                                              "写好的", "改好的", "订的", "租的", "装的", "换的", "交的"};
// Under ends_with_any, "要" already matches text ending in "不要", so that entry matters only to
// is_one_of or starts_with_any.
constexpr std::string_view kNotPastBeforeBei[] = {"会", "要", "别", "怕", "可能", "将", "不", "没", "不要", "免得",
                                                  "以免", "防止", "避免", "担心", "小心"};
// Every entry is two characters that begin with 被.
constexpr std::string_view kBeiWords[] = {"被子", "被窝", "被告", "被动", "被褥", "被单", "被罩", "被套"};
// Single characters. is_one_of with them matches only a one-character text, and starts_with_any
// matches any text led by one of them.
constexpr std::string_view kNotSoonAfterKuai[] = {"递", "乐", "速", "捷"};
constexpr std::string_view kNotWillBeforeYao[] = {"重", "需", "主", "只", "想"};
constexpr std::string_view kClosingParticles[] = {"吧", "啊", "呢", "哦", "哈", "呀", "啦"};
// Single characters apart from none; "点" is here as well as in kALittleAfterDian.
constexpr std::string_view kLateAfterWan[] = {"到", "点", "些", "了", "走", "睡", "起", "去", "来", "回", "一"};
// Both the simplified and the traditional forms are listed, since the two differ in bytes.
constexpr std::string_view kALittleAfterDian[] = {"点", "儿", "點", "兒"};
// "、" is the ideographic comma, three bytes in UTF-8; it is compared as a whole sequence like the
// other entries.
constexpr std::string_view kNotAnHourAfter[] = {"%", "度", "号", "块", "分", "或", "、", "个", "多"};
// "to" is a prefix of "today" and "tomorrow", so starts_with_any("tomorrow", range_words) is true.
// "-", "–", "—", "~" and "〜" are five different characters with different bytes.
constexpr std::string_view kRangeWords[] = {"到", "至", "-", "~", "–", "—", "〜", "to", "until", "till", "through", "thru"};
constexpr std::string_view kHolidayDays[] = {"期间", "放假", "假期", "长假", "小长假"};
// "過後" is the one traditional form; its simplified "过后" is listed too.
constexpr std::string_view kAroundAHoliday[] = {"前", "后", "以前", "之前", "以后", "之后", "過後", "过后"};
// Under ends_with_any, "21st" and "3rd" match, and so does "month", through "th".
constexpr std::string_view kOrdinalEndings[] = {"st", "nd", "rd", "th"};
// ends_with_any("5ish", about_suffixes) is true; the test looks only at the last three bytes.
constexpr std::string_view kAboutSuffixes[] = {"ish"};
constexpr std::string_view kEnglishPeople[] = {"people", "ppl", "children", "men", "women", "pax", "staff", "folk"};
// Every entry but "thx" ends in "s".
constexpr std::string_view kEnglishNotPlurals[] = {
    "was", "has", "does", "goes", "its", "his", "hers", "ours", "yours", "theirs", "always", "perhaps", "besides",
    "towards", "afterwards", "yes", "whereas", "sometimes", "pls", "thanks", "thx", "cheers", "regards", "lets",
    "asks", "says", "needs"};
// Singular forms. "room", "table", "seat" and "unit" also appear in kEnglishLabels.
constexpr std::string_view kEnglishThingsCounted[] = {
    "store", "shop", "table", "ticket", "person", "guest", "room", "box", "bag", "item", "thing", "page", "copy",
    "bottle", "pack", "piece", "package", "parcel", "gift", "seat", "spot", "place", "location", "stop", "order",
    "child", "kid", "car", "bike", "pair", "set", "unit", "batch", "load", "cup", "slice", "bed", "tire", "form",
    "restaurant", "cafe", "hotel", "bank", "branch", "venue", "site", "clinic", "pharmacy", "supermarket", "mall"};
constexpr std::string_view kEnglishDoingsOfAThing[] = {"tennis", "talk", "run",  "tour",    "wash",    "ride",
                                                      "meeting", "visit", "sale", "cleaning", "pickup", "inspection"};
// "diff" sits beside "different". Under starts_with_any, "diff" already covers the longer word.
constexpr std::string_view kEnglishCountModifiers[] = {
    "different", "other", "more", "extra", "new", "separate", "big", "small", "large", "local", "nearby", "few",
    "various", "additional", "spare", "empty", "full", "cheap", "old", "same", "remaining", "diff", "whole"};
// Holds "#", the one letter "v" and "no". starts_with_any with these is true for any text
// beginning with v, and for "now" and "none" through "no".
constexpr std::string_view kEnglishLabels[] = {
    "room", "gate", "table", "seat", "platform", "bus", "line", "floor", "level", "building", "unit", "apt", "page",
    "chapter", "episode", "ep", "season", "part", "step", "day", "week", "game", "round", "track", "court", "lane",
    "no", "number", "#", "version", "v", "vol", "row", "hole", "stage", "lesson", "grade", "top", "pier"};
// "已" is a prefix of "已经", so starts_with_any matches "已经" through either entry.
constexpr std::string_view kAlreadyWords[] = {"已经", "已"};
constexpr std::string_view kNotJustAfterGang[] = {"好", "要", "需", "强", "毅", "性", "度", "柔", "健", "正"};
// "meet" is a prefix of "meeting", so under starts_with_any "meeting" adds nothing. "1:1" is plain
// ASCII compared byte for byte.
constexpr std::string_view kEventWords[] = {"开会", "约",      "meeting", "meet",   "conference",
                                            "sync", "standup", "1:1",     "一对一", "碰头"};
// "follow up" holds a space. "记得做" begins with "记得", which is an entry itself.
constexpr std::string_view kActionWords[] = {"待办",   "记得",      "要",     "todo",  "task",
                                             "remind", "follow up", "别忘了", "记得做"};
// "dinner" is also in kEveningWords, and "call" is in kPhoneWords.
constexpr std::string_view kInteractionWords[] = {"吃饭",  "通话", "打电话", "聊",     "call", "dinner",
                                                  "lunch", "chat", "coffee", "喝咖啡", "见面", "联系"};
constexpr std::string_view kNoteWords[] = {"记一下", "记一笔", "想法",    "灵感", "备注", "备忘",
                                           "随手记", "note",   "thought", "idea", "memo", "remember"};
// "met " keeps a trailing space, so starts_with_any does not match "meter". The other English
// entries have none.
constexpr std::string_view kTalksHad[] = {
    "打了电话", "打过电话", "打了个电话", "通了电话", "通了话",    "聊过",      "聊了",       "见了",
    "开了会",   "开过会",   "开完会",     "打完电话", "通完电话",  "见完",      "谈了",       "谈过",
    "见过",     "见到了",   "碰了面",     "吃了饭",   "吃过饭",    "喝了咖啡",  "视频了",     "通话了",
    "met ",     "talked",   "spoke",      "chatted",  "caught up", "had lunch", "had dinner", "had coffee"};
// Three of these four, 打电话, 打个电话 and 回电话, are also in kCallsAfterAPhone.
constexpr std::string_view kCalls[] = {"打电话", "打个电话", "回电话", "回个电话"};
// All three entries are also in kActionWords.
constexpr std::string_view kAskingBeforeACall[] = {"要", "记得", "别忘了"};
constexpr std::string_view kCallsAfterAPhone[] = {"打电话", "打个电话", "的电话", "回电话"};
constexpr std::string_view kPlannedBeforeLe[] = {"约", "定", "订", "排", "好", "预"};
// "好" is also in kPlannedBeforeLe, so a text can match both lists.
constexpr std::string_view kNoPastBeforeLe[] = {"为", "除", "算", "不", "极", "罢", "得", "忘", "对", "行", "好"};
// Under ends_with_any, "要" already matches "就要" and "快要". Those entries count only for is_one_of
// or starts_with_any.
constexpr std::string_view kComingBeforeLe[] = {"要", "就要", "快", "别", "该", "将", "快要", "马上", "准备", "就是"};
// Every entry ends in 了.
constexpr std::string_view kCourtesies[] = {"辛苦了", "麻烦了", "谢谢了", "拜托了", "打扰了", "费心了", "多谢了"};
// "联系" is the only two-character entry.
constexpr std::string_view kDoneBeforeGuo[] = {"见", "聊", "吃", "喝", "去", "打", "通", "谈", "碰",
                                               "来", "看", "问", "说", "访", "开", "联系", "面"};
// Under starts_with_any, the single "约" matches any text led by 约, and "说" matches "说好".
constexpr std::string_view kAlreadyAboutAPlan[] = {
    "约", "定", "订", "安排", "预约", "说好", "买", "通知", "告诉", "说", "确认", "答应", "同意", "准备",
    "报名", "提醒", "邀请", "请", "协调", "沟通", "商量", "决定", "计划", "改", "在", "发了邀请", "跟"};
// All single characters, and 刚 itself is among them.
constexpr std::string_view kNameBeforeGang[] = {"志", "建", "国", "永", "金", "铁", "振", "立", "大", "小", "阿",
                                                "宏", "伟", "海", "德", "文", "明", "学", "世", "红", "家", "光",
                                                "卫", "俊", "晓", "成", "克", "春", "少", "正", "勇", "军", "刚"};
constexpr std::string_view kSequelWords[] = {"再", "就", "去", "给我", "然后", "回公司", "回家", "回来"};
// Under ends_with_any, "he " also matches text ending in "she " or "the ". The Chinese pronouns
// carry no space.
constexpr std::string_view kOthers[] = {"他", "她", "它", "对方", "人家", "they ", "he ", "she "};
constexpr std::string_view kPastWords[] = {"had",   "met",    "was",    "were", "did",    "went",   "saw",
                                           "spoke", "talked", "called", "ran",  "caught", "visited"};
// Every entry ends in "ed". The list mixes words of arranging ("booked", "postponed") with words
// whose "ed" is part of the word ("speed", "hundred", "need").
constexpr std::string_view kNotPastEd[] = {
    "scheduled",  "rescheduled", "planned",  "booked",   "reserved",  "supposed", "expected", "required", "needed",
    "invited",    "confirmed",   "proposed", "arranged", "postponed", "delayed",  "moved",    "based",    "related",
    "interested", "tired",       "bored",    "married",  "speed",     "proceed",  "exceed",   "succeed",  "indeed",
    "breed",      "embed",       "limited",  "detailed", "advanced",  "hundred",  "sacred",   "wicked",   "need",
    "feed",       "seed",        "shed",     "bleed",    "freed",     "agreed"};
// "i" is one letter. is_one_of matches it only against the whole word "i", while starts_with_any
// would match "it" and "in" as well.
constexpr std::string_view kSubjects[] = {"i",    "we",      "he",      "she",   "they", "you", "just",
                                          "already", "finally", "also", "have", "has",  "had"};

// Many of these recur inside entries of kWordsHoldingNames.
constexpr std::string_view kEverydayNames[] = {
    "春天", "夏天", "秋天", "冬天", "小时", "时间", "老师", "医生", "老板", "经理", "同学", "朋友", "宝贝",
    "阳光", "天空", "大海", "星星", "月亮", "太阳", "早安", "晚安", "小雨", "小雪", "晨晨", "开心", "快乐",
    "高兴", "白云", "平安", "如意", "海洋", "彩虹", "雨天", "晴天", "微笑", "思念", "幸福", "美丽", "安静",
    "天天", "多多", "点点", "时光", "方圆", "新华", "长江", "初一", "十一", "建国", "长城", "东方", "明明"};
// Lower case. "may", "june", "april" and "august" are also month names in kEnglish, and "page" is
// a label in kEnglishLabels.
constexpr std::string_view kOrdinaryEnglishNames[] = {
    "bill", "may", "will", "mark", "rose", "grace", "joy", "hope", "faith", "art", "pat", "sue",  "bud",
    "chase", "dawn", "frank", "gene", "jack", "ray", "rob", "summer", "sky", "june", "april", "august",
    "page", "penny", "ruby", "amber", "iris", "ivy", "lily", "max", "nick", "sandy", "mom", "dad", "sunny",
    "holly", "daisy", "pearl", "crystal", "amy", "kit", "bob", "jim", "tim", "dot", "eve", "sam", "ben",
    "grant", "dean", "miles", "drew", "don", "gene", "hunter", "mason", "bishop", "baker", "cook", "miller"};
// Trailing spaces keep "with " from matching "without" under starts_with_any. "w/" is a prefix of
// "w/ ", so there "w/ " adds nothing, though is_one_of tells them apart.
constexpr std::string_view kPersonBefore[] = {"和", "跟", "与", "同", "给", "找", "约", "见", "问", "请", "陪",
                                              "带", "叫", "让", "替", "帮", "对", "@",  "联系", "通知", "接", "送",
                                              "with ", "call ", "meet ", "ask ", "tell ", "email ", "text ",
                                              "and ", "for ", "see ", "visit ", "remind ", "w ", "w/ ", "w/"};
// "'s" uses the ASCII apostrophe; a curly ’ is different bytes and does not match.
constexpr std::string_view kPersonAfter[] = {"的", "说",   "吃",   "喝",   "聊",   "见",   "约", "打", "通", "视频", "在",
                                             "开", "一起", "碰",   "讨论", "商量", "联系", "回", "发", "家", "那",
                                             "过生日", "生日", "对", "谈",   "沟通", "确认", "'s"};
// Each entry begins with a space, so under starts_with_any the text must start at the gap after a
// name: " said it" matches, "said it" does not.
constexpr std::string_view kEnglishPersonAfter[] = {" said", " says", " called", " asked", " wants", " is coming",
                                                   " came", " will ", " can ", " and i", " and me"};
constexpr std::string_view kWordBeforeName[] = {"很", "太", "真", "非常", "挺", "特别", "好", "最", "更", "不",
                                                "没", "超", "蛮", "多么", "十分", "有点", "那么", "这么"};
// Most entries contain an entry of kEverydayNames (小时候 holds 小时, 拼多多 holds 多多); a few, such as
// 早高峰, hold none.
constexpr std::string_view kWordsHoldingNames[] = {
    "早高峰", "晚高峰", "高峰期", "高峰时段", "用电高峰", "黄金周", "黄金期", "黄金档", "黄金时间", "黄金时段",
    "黄金地段", "海洋馆", "海洋公园", "白云机场", "国庆节", "国庆假期", "明天见", "小时候", "小时工",
    "春天里", "高兴地", "建国门", "建国路", "长城饭店", "八达岭长城", "长江大桥", "新华书店", "新华社", "拼多多",
    "一点点", "正月初一", "大年初一", "十一假期", "十一长假", "十一期间", "十一黄金周"};
// Each entry begins with a space. All end with one except " i'", which ends at the apostrophe, so
// starts_with_any matches both " i'm" and " i'll" through it.
constexpr std::string_view kModalFollowers[] = {" i ", " we ", " you ", " he ", " she ", " they ", " it ", " i'",
                                                " not ", " be "};
constexpr std::string_view kPlaceAfterName[] = {"机场", "山", "路", "街", "区", "市", "县", "镇", "村", "站",
                                                "大学", "学院", "公园", "广场", "酒店", "宾馆", "大厦", "医院",
                                                "小区", "中学", "小学", "集团", "公司", "银行", "大道", "寺",
                                                "湖", "河", "桥", "港", "景区", "商场", "超市", "饭店"};
constexpr std::string_view kWays[] = {"去", "到", "在", "从", "往", "回", "来", "住", "订", "约"};
// "tel" is a prefix of "tel.", so under starts_with_any the second adds nothing. "call" appears in
// kPersonBefore as "call ", with its space.
constexpr std::string_view kPhoneWords[] = {"电话", "手机", "手机号", "tel", "tel.", "call", "phone", "打给",
                                            "拨",   "致电"};
// An extension or a plate ends in four digits too, and names no one's phone.
constexpr std::string_view kOtherNumberWords[] = {"尾号", "号码",   "卡号",     "账号",   "单号",   "工号",
                                                  "编号", "房号",   "车牌",     "订单号", "快递单号", "取件码",
                                                  "验证码", "分机", "分机号", "转", "ext", "ext.",
                                                  "牌照", "车牌号", "plate", "房间", "会议号"};
// clang-format on

Table table_of(std::span<const Entry> entries) {
    // Maps each entry's text to a pointer at the entry itself, so the entries must outlive the
    // table. kChinese and kEnglish are static arrays, and the generated weekdays sit in a static
    // vector that is not changed after it is built.
    Table out;
    for (const Entry& e : entries) out.emplace(e.text, &e);
    return out;
}

}  // namespace

// Built on the first call and held in a function-local static, so later calls return the same
// table without building it again. It holds kChinese plus 40 generated weekday words (five week
// words times eight day characters).
const Table& chinese_words() {
    static const auto table = [] {
        auto out = table_of(kChinese);
        // 周三, 星期天, 礼拜日: a weekday is one word, so that 周三三点 is Wednesday at three.
        static const std::vector<Entry> weekdays = [] {
            // texts is static and is filled completely before any Entry is made, because each
            // Entry's text refers to one of these strings. A push_back after that could move the
            // strings and leave the entries pointing at freed memory.
            static std::vector<std::string> texts;
            std::vector<Entry> list;
            constexpr std::string_view kWeeks[] = {"周", "週", "星期", "礼拜", "禮拜"};
            constexpr std::string_view kDays[] = {"一", "二", "三", "四", "五", "六", "日", "天"};
            // texts is built in the same order as the loop below walks it with k, week word outer
            // and day inner, so texts[k] stays in step with the pair (w, d). For example, 星期三 is
            // w=2, d=2, k=18.
            for (auto w : kWeeks)
                for (int d = 0; d < 8; ++d) texts.push_back(std::string(w) + std::string(kDays[d]));
            std::size_t k = 0;
            for (std::size_t w = 0; w < std::size(kWeeks); ++w)
                for (int d = 0; d < 8; ++d) list.push_back({texts[k++], W::weekday, d < 6 ? d : 6});
            return list;
        }();
        // Each generated word is its own key, so 周 alone still finds its week entry from kChinese
        // while 周三 finds the weekday.
        for (const Entry& e : weekdays) out.emplace(e.text, &e);
        return out;
    }();
    return table;
}

// Built once, on the first call, from kEnglish alone.
const Table& english_words() {
    static const auto table = table_of(kEnglish);
    return table;
}

// True when s begins with any entry; an empty list gives false. The comparison is by bytes, so
// "Tomorrow" does not start with "to".
bool starts_with_any(std::string_view s, Words words) {
    return std::any_of(words.begin(), words.end(), [&](auto w) { return s.starts_with(w); });
}
// The same test at the end of s: ends_with_any("快要", coming_before_le) is true through "要" alone.
bool ends_with_any(std::string_view s, Words words) {
    return std::any_of(words.begin(), words.end(), [&](auto w) { return s.ends_with(w); });
}
// Whole-text equality found by a linear scan, so its cost grows with the length of the list.
// "Monday" is not one of a list holding "monday".
bool is_one_of(std::string_view s, Words words) { return std::find(words.begin(), words.end(), s) != words.end(); }

// Each exported name is set from the array of matching meaning above, so adding a word to an array
// needs no change here.
const Words count_verbs = kCountVerbs;
const Words count_nouns = kCountNouns;
const Words quantity_after_clock = kQuantityAfterClock;
const Words label_after = kLabelAfter;
const Words label_before = kLabelBefore;
const Words day_followers = kDayFollowers;
const Words evening_words = kEveningWords;
const Words morning_words = kMorningWords;
const Words verbs_that_begin_nouns = kVerbsThatBeginNouns;
const Words planned_before_le = kPlannedBeforeLe;
const Words no_past_before_le = kNoPastBeforeLe;
const Words coming_before_le = kComingBeforeLe;
const Words courtesies = kCourtesies;
const Words done_before_guo = kDoneBeforeGuo;
const Words already_about_a_plan = kAlreadyAboutAPlan;
const Words name_before_gang = kNameBeforeGang;
const Words past_words = kPastWords;
const Words others = kOthers;
const Words sequel_words = kSequelWords;
const Words not_past_ed = kNotPastEd;
const Words subjects = kSubjects;
const Words quantity_before = kQuantityBefore;
const Words not_soon_after_kuai = kNotSoonAfterKuai;
const Words not_will_before_yao = kNotWillBeforeYao;
const Words closing_particles = kClosingParticles;
const Words late_after_wan = kLateAfterWan;
const Words a_little_after_dian = kALittleAfterDian;
const Words not_an_hour_after = kNotAnHourAfter;
const Words range_words = kRangeWords;
const Words holiday_days = kHolidayDays;
const Words around_a_holiday = kAroundAHoliday;
const Words ordinal_endings = kOrdinalEndings;
const Words about_suffixes = kAboutSuffixes;
const Words english_people = kEnglishPeople;
const Words english_not_plurals = kEnglishNotPlurals;
const Words english_things_counted = kEnglishThingsCounted;
const Words english_doings_of_a_thing = kEnglishDoingsOfAThing;
const Words english_count_modifiers = kEnglishCountModifiers;
const Words english_labels = kEnglishLabels;
const Words already_words = kAlreadyWords;
const Words not_just_after_gang = kNotJustAfterGang;
const Words event_words = kEventWords;
const Words action_words = kActionWords;
const Words interaction_words = kInteractionWords;
const Words note_words = kNoteWords;
const Words talks_had = kTalksHad;
const Words calls = kCalls;
const Words asking_before_a_call = kAskingBeforeACall;
const Words calls_after_a_phone = kCallsAfterAPhone;
// count_modifiers and the names that follow are set from arrays declared earlier in the file; only
// the array each name is set from matters, not where the line stands.
const Words count_modifiers = kCountModifiers;
const Words day_courtesies = kDayCourtesies;
const Words not_past_guo = kNotPastGuo;
const Words just_of_a_thing = kJustOfAThing;
const Words not_past_before_bei = kNotPastBeforeBei;
const Words bei_words = kBeiWords;
const Words words_holding_names = kWordsHoldingNames;
const Words modal_followers = kModalFollowers;
// everyday_names holds Chinese names, and ordinary_english_names holds lower-case English ones.
const Words everyday_names = kEverydayNames;
const Words ordinary_english_names = kOrdinaryEnglishNames;
const Words person_before = kPersonBefore;
const Words person_after = kPersonAfter;
const Words english_person_after = kEnglishPersonAfter;
const Words word_before_name = kWordBeforeName;
const Words place_after_name = kPlaceAfterName;
const Words ways = kWays;
const Words phone_words = kPhoneWords;
// Set from kOtherNumberWords, whose "号码" is also in kLabelBefore, so a text can match both lists.
const Words other_number_words = kOtherNumberWords;

}  // namespace quick::lexicon
