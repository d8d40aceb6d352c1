/*
 * Turns JSON scenarios into checked data and renders a chosen step as the text of a status answer.
 * Parsing rejects bad input by throwing, so rendering can rely on unique target ids, at least one
 * location per target and at least one step. A step then either yields fixed text or is combined
 * with the targets, one delimited row per target and location, with the state worked out at that
 * moment. Load-test answers skip the scenario and compute their rows from counters, but share the
 * same row writer.
 */
#include "tools/demo-service/Scenario.h"

#include "common/Error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

namespace demo {

namespace {

constexpr std::string_view lineEnd = "\r\n";

struct AnswerName {
    Answer answer;
    std::string_view name;
    std::string_view text;
};

// Worded as the hosted service words them; each holds the word the client looks for and none
// that the client tests before it.
constexpr std::array<AnswerName, 6> answers{{
    {Answer::WrongUser, "username", "Error: the username you supplied is not registered."},
    {Answer::WrongKey, "key", "Error: the API key you supplied is invalid for this account."},
    {Answer::MissingUser, "missing-username", "Error: username not specified."},
    {Answer::MissingKey, "missing-key", "Error: API key not specified."},
    {Answer::NoTargets, "no-targets", "No monitoring targets found for this account."},
    {Answer::Failure, "error", "Error: the status database is temporarily unavailable, please retry."},
}};

// The length is passed along because a string_view need not end in a NUL.
QString toQ(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A missing member reads as undefined and fails the string test, so absent, wrongly typed and
// empty values all end in the same error.
std::string requireString(const QJsonObject& o, const char* name, const QString& where) {
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isString() || v.toString().isEmpty())
        throw quenwick::Error(QStringLiteral("%1: \"%2\" must be a non-empty string").arg(where, name));
    return v.toString().toStdString();
}

// Only a missing member gives the empty default; an explicit null is not undefined and is refused
// like a number would be.
std::string optionalString(const QJsonObject& o, const char* name, const QString& where) {
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isUndefined())
        return {};
    if (!v.isString())
        throw quenwick::Error(QStringLiteral("%1: \"%2\" must be a string").arg(where, name));
    return v.toString().toStdString();
}

// A missing member counts as an empty list, which callers read as "not given". One item of another
// type rejects the whole list.
std::vector<std::string> stringList(const QJsonValue& v, const QString& where) {
    if (v.isUndefined())
        return {};
    if (!v.isArray())
        throw quenwick::Error(QStringLiteral("%1 must be an array of strings").arg(where));
    std::vector<std::string> out;
    for (const QJsonValue item : v.toArray()) { // the array hands out values, not references
        if (!item.isString())
            throw quenwick::Error(QStringLiteral("%1 must be an array of strings").arg(where));
        out.push_back(item.toString().toStdString());
    }
    return out;
}

// The whole text has to be a number that fits an int: "1002" passes, while "1002x", an empty text
// or an overflowing number throws.
int parseId(const std::string& text, const QString& where) {
    bool ok = false;
    const int id = toQ(text).toInt(&ok);
    if (!ok)
        throw quenwick::Error(QStringLiteral("%1: \"%2\" is not a target id").arg(where, toQ(text)));
    return id;
}

// An empty object is a valid step: it keeps the default kind with nothing down, so every target
// that is not suspended is up. "down" leaves the kind alone because it only adds to that default.
Step parseStep(const QJsonValue& value, const QString& where) {
    if (!value.isObject())
        throw quenwick::Error(QStringLiteral("%1 must be an object").arg(where));
    const QJsonObject o = value.toObject();
    Step step;
    int kinds = 0;
    if (o.contains(QLatin1String("answer"))) {
        ++kinds;
        step.kind = Step::Kind::Answer;
        const std::string name = requireString(o, "answer", where);
        const auto answer = answerByName(name);
        if (!answer)
            throw quenwick::Error(QStringLiteral("%1: unknown answer \"%2\"").arg(where, toQ(name)));
        step.answer = *answer;
    }
    if (o.contains(QLatin1String("raw"))) {
        ++kinds;
        step.kind = Step::Kind::Raw;
        step.raw = stringList(o.value(QLatin1String("raw")), where + QStringLiteral(".raw"));
    }
    if (o.contains(QLatin1String("down"))) {
        ++kinds;
        for (const std::string& entry : stringList(o.value(QLatin1String("down")), where + ".down")) {
            // Splits at the first @. "1002@Singapore" is stored as 1002 with "Singapore"; "1002"
            // has no @, so the id takes the whole text and the location stays empty, which marks
            // the target down everywhere.
            const auto at = entry.find('@');
            const int id = parseId(entry.substr(0, at), where);
            step.down.emplace(id, at == std::string::npos ? std::string() : entry.substr(at + 1));
        }
    }
    // Each branch that sets the kind overwrites the one before, so without this count a step with
    // both "answer" and "raw" would silently be served as raw.
    if (kinds > 1)
        throw quenwick::Error(QStringLiteral("%1: use only one of \"down\", \"answer\", \"raw\"").arg(where));
    return step;
}

QJsonDocument parseJson(const QByteArray& json) {
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw quenwick::Error(
            QStringLiteral("not valid JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
    return doc;
}

// A field that holds the delimiter or starts with a quote goes out quoted.
void appendField(std::string& out, std::string_view field) {
    if (field.find(';') == std::string_view::npos && field.find('"') == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        // A quote inside a quoted field is doubled so that a reader can tell it from the closing
        // one: say "hi" goes out as "say ""hi""".
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

// The time is UTC, whatever the machine's zone. gmtime_r fills the local struct, so concurrent
// requests do not share the static buffer that gmtime would use. The text takes 19 characters plus
// the NUL, well within the buffer.
std::string checkTime() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &utc);
    return buf;
}

// Collects the rows of one answer. The time is read once, when the writer is created, so every row
// of that answer carries the same check time even if a large one takes seconds to build.
struct RowWriter {
    explicit RowWriter(RowOptions o) : options(o) {}

    RowOptions options;
    std::string time = checkTime();
    std::string out;

    void row(int id, std::string_view label, std::string_view location, std::string_view host,
             std::string_view check, LocationState state, unsigned spread) {
        // Leaves before anything is written, so a hidden row adds no partial text and an answer
        // made only of hidden rows stays empty, which renderStep tests for.
        if (state == LocationState::Suspended && !options.showSuspended)
            return;
        // The id is the one optional column: a row has nine columns with it and eight without, and
        // the order of the rest does not change.
        if (options.showIds) {
            out += std::to_string(id);
            out += ';';
        }
        appendField(out, label);
        out += ';';
        appendField(out, location);
        out += ';';
        appendField(out, host);
        out += ';';
        appendField(out, check);
        out += ';';
        out += stateWord(state);
        out += ';';
        out += time;
        out += ';';
        // Gives a made-up but repeatable response time from 40 to 299 ms. The first built-in row
        // passes 1001 * 37 = 37037, whose remainder by 260 is 117, so it shows 157 ms.
        const unsigned ms = 40 + spread % 260;
        switch (state) {
        case LocationState::Up:
            out += std::to_string(ms);
            out += ";Answered in ";
            out += std::to_string(ms);
            out += " ms";
            break;
        case LocationState::Down:
            // The parity of the spread picks the message, so a given row fails the same way each
            // time. Checkout service at Singapore is row 9: 1002 * 37 + 9 * 53 = 37551 is odd,
            // hence the timeout.
            out += spread % 2 ? "0;Connection timed out after 30 s" : "0;HTTP 503 Service Unavailable";
            break;
        case LocationState::Suspended:
            out += "0;Monitoring paused";
            break;
        }
        out += lineEnd;
    }
};

// Goes through the same parser as a scenario file, so an id used in a step must also appear among
// the targets or startup fails. In the steps, target 1002 fails at one location, then everywhere
// for two steps, then recovers, while 1004 goes down and up at two locations on alternate steps.
const char* const builtIn = R"({
  "loop": true,
  "locations": ["Amsterdam", "Frankfurt", "London", "New York", "Singapore"],
  "targets": [
    {"id": 1001, "label": "Shop front page", "host": "shop.example.com", "check": "HTTP"},
    {"id": 1002, "label": "Checkout service", "host": "checkout.example.com", "check": "HTTPS"},
    {"id": 1003, "label": "Customer portal", "host": "portal.example.com", "check": "HTTPS"},
    {"id": 1004, "label": "Company blog", "host": "blog.example.com", "check": "HTTP"},
    {"id": 1005, "label": "Mail server", "host": "mail.example.com", "check": "SMTP",
     "locations": ["Amsterdam", "Frankfurt", "London"]},
    {"id": 1006, "label": "Primary DNS", "host": "ns1.example.com", "check": "DNS"},
    {"id": 1007, "label": "Payment gateway", "host": "pay.example.com", "check": "HTTPS"},
    {"id": 1008, "label": "Product search", "host": "search.example.com", "check": "HTTPS"},
    {"id": 1009, "label": "Image CDN", "host": "img.example-cdn.net", "check": "HTTP"},
    {"id": 1010, "label": "Support desk", "host": "help.example.com", "check": "HTTPS"},
    {"id": 1011, "label": "Staging server", "host": "staging.example.com", "check": "HTTP", "suspended": true},
    {"id": 1012, "label": "Public status page", "host": "status.example.com", "check": "HTTPS"}
  ],
  "steps": [
    {},
    {"down": ["1002@Singapore", "1004@London", "1004@New York"]},
    {"down": ["1002"]},
    {"down": ["1002", "1004@London", "1004@New York"]},
    {},
    {"down": ["1004@London", "1004@New York"]},
    {},
    {"down": ["1004@London", "1004@New York"]}
  ]
})";

} // namespace

// The return after the switch is reached only for a value outside the enum.
const char* stateWord(LocationState s) {
    switch (s) {
    case LocationState::Up:
        return "UP";
    case LocationState::Down:
        return "DOWN";
    case LocationState::Suspended:
        return "Suspended";
    }
    return "UP";
}

// The text comes without a line end; renderStep adds it.
std::string answerText(Answer answer) {
    for (const AnswerName& a : answers)
        if (a.answer == answer)
            return std::string(a.text);
    return {};
}

// Matches the short names used in scenario files, exactly and with case, not the sentences that
// are sent. An unknown name gives nullopt, which parseStep turns into an error.
std::optional<Answer> answerByName(std::string_view name) {
    for (const AnswerName& a : answers)
        if (a.name == name)
            return a.answer;
    return std::nullopt;
}

// Looks for plain substrings with case, not whole words: "monkey" counts because it contains
// "key", while "error" in lower case does not.
bool containsAnswerWord(std::string_view line) {
    for (std::string_view word : {"username", "key", "Error", "not specified", "targets found"})
        if (line.find(word) != std::string_view::npos)
            return true;
    return false;
}

// The pointer refers into the targets vector, so adding or removing targets can leave it dangling.
// The parser only tests it for null while the list is still growing.
const Target* Scenario::findTarget(int id) const {
    for (const Target& t : targets)
        if (t.id == id)
            return &t;
    return nullptr;
}

// Returns a reference to one of two existing lists, so both the scenario and the target must
// outlive its use.
const std::vector<std::string>& Scenario::locationsOf(const Target& target) const {
    return target.locations.empty() ? locations : target.locations;
}

// Suspension is tested first and wins over a "down" entry. After that an entry for the whole
// target or one for this location is enough: with 1004@London listed, London is down and Frankfurt
// stays up.
LocationState Scenario::stateAt(const Step& step, const Target& target, const std::string& location) const {
    if (target.suspended)
        return LocationState::Suspended;
    if (step.down.count({target.id, std::string()}) || step.down.count({target.id, location}))
        return LocationState::Down;
    return LocationState::Up;
}

// An empty array gives an empty list, unlike a scenario, which gets a default step. No targets are
// at hand here, so ids are not looked up; one that no target has simply matches nothing when
// rendered.
std::vector<Step> parseSteps(const QByteArray& json) {
    const QJsonDocument doc = parseJson(json);
    std::vector<Step> steps;
    if (doc.isObject()) {
        steps.push_back(parseStep(doc.object(), QStringLiteral("step")));
    } else {
        const QJsonArray array = doc.array();
        for (qsizetype i = 0; i < array.size(); ++i)
            steps.push_back(parseStep(array.at(i), QStringLiteral("step %1").arg(i)));
    }
    return steps;
}

// Nothing is returned until all checks have passed, so a caller that catches the error keeps its
// previous scenario whole. Targets are read before steps because the step ids are checked against
// them.
Scenario parseScenario(const QByteArray& json) {
    const QJsonDocument doc = parseJson(json);
    if (!doc.isObject())
        throw quenwick::Error(QStringLiteral("a scenario is a JSON object"));
    const QJsonObject o = doc.object();
    static const QStringList known{"user", "key", "loop", "locations", "targets", "steps"};
    for (const QString& name : o.keys())
        if (!known.contains(name))
            throw quenwick::Error(QStringLiteral("scenario: unknown member \"%1\"").arg(name));

    Scenario s;
    if (o.contains(QLatin1String("user")))
        s.user = requireString(o, "user", QStringLiteral("scenario"));
    if (o.contains(QLatin1String("key")))
        s.key = requireString(o, "key", QStringLiteral("scenario"));
    if (o.contains(QLatin1String("loop"))) {
        if (!o.value(QLatin1String("loop")).isBool())
            throw quenwick::Error(QStringLiteral("scenario: \"loop\" must be true or false"));
        s.loop = o.value(QLatin1String("loop")).toBool();
    }
    s.locations = stringList(o.value(QLatin1String("locations")), QStringLiteral("scenario.locations"));

    const QJsonValue targets = o.value(QLatin1String("targets"));
    if (!targets.isUndefined() && !targets.isArray())
        throw quenwick::Error(QStringLiteral("scenario.targets must be an array"));
    const QJsonArray targetArray = targets.toArray();
    for (qsizetype i = 0; i < targetArray.size(); ++i) {
        const QString where = QStringLiteral("target %1").arg(i);
        if (!targetArray.at(i).isObject())
            throw quenwick::Error(where + QStringLiteral(" must be an object"));
        const QJsonObject t = targetArray.at(i).toObject();
        Target target;
        if (!t.value(QLatin1String("id")).isDouble())
            throw quenwick::Error(where + QStringLiteral(": \"id\" must be a number"));
        target.id = t.value(QLatin1String("id")).toInt();
        // Tested before the target is added, otherwise it would find itself. Unique ids matter
        // because steps refer to targets by id alone.
        if (s.findTarget(target.id))
            throw quenwick::Error(where + QStringLiteral(": id %1 is used twice").arg(target.id));
        target.label = requireString(t, "label", where);
        target.host = optionalString(t, "host", where);
        target.check = optionalString(t, "check", where);
        if (target.check.empty())
            target.check = "HTTP";
        target.locations = stringList(t.value(QLatin1String("locations")), where + ".locations");
        target.suspended = t.value(QLatin1String("suspended")).toBool(false);
        s.targets.push_back(std::move(target));
    }
    // Runs after all targets are read and looks at the effective list, so the shared locations may
    // be left out when each target brings its own.
    for (const Target& t : s.targets)
        if (s.locationsOf(t).empty())
            throw quenwick::Error(QStringLiteral("target %1 has no location").arg(t.id));

    const QJsonValue steps = o.value(QLatin1String("steps"));
    if (!steps.isUndefined() && !steps.isArray())
        throw quenwick::Error(QStringLiteral("scenario.steps must be an array"));
    const QJsonArray stepArray = steps.toArray();
    for (qsizetype i = 0; i < stepArray.size(); ++i)
        s.steps.push_back(parseStep(stepArray.at(i), QStringLiteral("step %1").arg(i)));
    // Keeps the rule that a scenario has at least one step; the default step shows everything up
    // apart from suspended targets.
    if (s.steps.empty())
        s.steps.emplace_back();
    for (const Step& step : s.steps)
        for (const auto& [id, location] : step.down)
            if (!s.findTarget(id))
                throw quenwick::Error(
                    QStringLiteral("a step names target %1, which the scenario lacks").arg(id));
    return s;
}

const char* builtInScenarioJson() {
    return builtIn;
}

// Parses the text anew on each call, so the caller owns an independent copy.
Scenario builtInScenario() {
    return parseScenario(QByteArray(builtIn));
}

// Answer and raw steps return early and ignore the row options; only a step of states goes on to
// build rows.
std::string renderStep(const Scenario& scenario, const Step& step, RowOptions options) {
    switch (step.kind) {
    case Step::Kind::Answer:
        return answerText(step.answer) + std::string(lineEnd);
    case Step::Kind::Raw: {
        std::string out;
        for (const std::string& line : step.raw) {
            out += line;
            out += lineEnd;
        }
        return out;
    }
    case Step::Kind::States:
        break;
    }
    RowWriter w(options);
    unsigned spread = 0;
    // The counter advances in the call itself, even for a row that is then hidden, so turning
    // suspended rows off does not change the times of the others. The id is made unsigned before
    // multiplying so that a large one wraps instead of overflowing.
    for (const Target& t : scenario.targets)
        for (const std::string& location : scenario.locationsOf(t))
            w.row(t.id, t.label, location, t.host, t.check, scenario.stateAt(step, t, location),
                  static_cast<unsigned>(t.id) * 37u + spread++ * 53u);
    // Happens when there are no targets, or when all of them are suspended and suspended rows are
    // hidden.
    if (w.out.empty())
        return answerText(Answer::NoTargets) + std::string(lineEnd);
    // The text is a member of a local object, so a plain return would copy it.
    return std::move(w.out);
}

// Rows depend only on the counters and options, so apart from the check time two calls with the
// same arguments give the same text.
std::string generateLargeAnswer(int targets, int locations, RowOptions options) {
    std::vector<std::string> names;
    for (int l = 1; l <= locations; ++l) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "Location %02d", l);
        names.emplace_back(buf);
    }
    RowWriter w(options);
    // Sets aside an estimated 72 bytes per row to avoid repeated regrowth; longer rows still fit.
    // The factors are widened first because the product can exceed an int: 1000000 x 100 rows come
    // to 7.2 billion bytes.
    w.out.reserve(static_cast<size_t>(targets) * static_cast<size_t>(locations) * 72u);
    for (int id = 1; id <= targets; ++id) {
        char label[48];
        char host[48];
        std::snprintf(label, sizeof label, "Site %06d", id);
        std::snprintf(host, sizeof host, "site%d.example.net", id);
        for (int l = 0; l < locations; ++l) {
            LocationState state = LocationState::Up;
            // The suspended test comes first, so id 105500, a multiple of both 500 and 211, is
            // suspended. With 1000 targets, 500 and 1000 are suspended, 211, 422, 633 and 844 are
            // down everywhere, and the ten multiples of 97 are down at the first location only.
            if (id % 500 == 0)
                state = LocationState::Suspended;
            else if (id % 211 == 0 || (id % 97 == 0 && l == 0))
                state = LocationState::Down;
            w.row(id, label, names[static_cast<size_t>(l)], host, "HTTP", state,
                  static_cast<unsigned>(id) * 37u + static_cast<unsigned>(l) * 53u);
        }
    }
    return std::move(w.out);
}

} // namespace demo
