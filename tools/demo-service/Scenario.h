#pragma once

#include <QByteArray>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace demo {

// The refusals the status API words as one line of text.
enum class Answer { WrongUser, WrongKey, MissingUser, MissingKey, NoTargets, Failure };

std::string answerText(Answer answer);
std::optional<Answer> answerByName(std::string_view name);

struct Target {
    int id = 0;
    std::string label;
    std::string host;
    std::string check;
    std::vector<std::string> locations; // empty: every location of the scenario
    bool suspended = false;
};

// What one poll answers: the targets' states, a named refusal, or lines served as they are.
struct Step {
    enum class Kind { States, Answer, Raw };
    Kind kind = Kind::States;
    std::set<std::pair<int, std::string>> down; // an empty location stands for all of them
    Answer answer = Answer::Failure;
    std::vector<std::string> raw;
};

enum class LocationState { Up, Down, Suspended };

// The word a status row carries in its state column.
const char* stateWord(LocationState s);

struct Scenario {
    std::optional<std::string> user;
    std::optional<std::string> key;
    bool loop = true;
    std::vector<std::string> locations;
    std::vector<Target> targets;
    std::vector<Step> steps; // never empty

    const Target* findTarget(int id) const;
    const std::vector<std::string>& locationsOf(const Target& target) const;
    LocationState stateAt(const Step& step, const Target& target, const std::string& location) const;
};

struct RowOptions {
    bool showIds = true;
    bool showSuspended = true;
};

// Throw quenwick::Error with a message naming what is wrong.
Scenario parseScenario(const QByteArray& json);
std::vector<Step> parseSteps(const QByteArray& json); // one step object or an array of them
Scenario builtInScenario();
const char* builtInScenarioJson();

// The body of a status answer for one step, lines ended by CR LF.
std::string renderStep(const Scenario& scenario, const Step& step, RowOptions options);

// N targets x M locations, a few down or suspended, for load tests.
std::string generateLargeAnswer(int targets, int locations, RowOptions options);

// Words the client reads as a refusal wherever they appear in a line.
bool containsAnswerWord(std::string_view line);

} // namespace demo
