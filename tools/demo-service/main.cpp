// A local stand-in for the hosted monitoring service: status API, version file, release
// downloads and the web pages the programs open, with faults on demand for tests.

#include "common/Error.h"
#include "tools/demo-service/DemoServer.h"

#include <QFile>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

const char* const usage = R"(usage: demo-service [options]
  --port N           port to listen on; 0 picks a free one (default 0)
  --bind ADDR        address to listen on (default 127.0.0.1)
  --allow-remote     allow a --bind address other than loopback
  --scenario FILE    scenario file (JSON) instead of the built-in one
  --version TEXT     version text the version request answers (default 1.0)
  --releases DIR     folder with tolvane_<version>.7z and .7z.minisig files
  --user NAME        account user name (default demo)
  --key KEY          account API key (default demo-key)
  --large NxM        answer status requests with N targets x M locations
  --print-scenario   print the built-in scenario and exit
The first line on stdout is "listening on http://ADDR:PORT". One line per request goes to stderr.
)";

// Exits with status 2 so that scripts can tell a startup error from a normal stop, which returns
// 0. Being noreturn lets toInt end without a value.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "demo-service: %s\n", message.c_str());
    std::exit(2);
}

// stoi stops at the first character that is not a digit, so the used length is compared with the
// text: "80x" is refused. Its exceptions for empty or huge input are swallowed and end in the same
// message.
int toInt(const std::string& text, const char* option, int low, int high) {
    try {
        size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used == text.size() && value >= low && value <= high)
            return value;
    } catch (const std::exception&) {
    }
    fail(std::string(option) + ": \"" + text + "\" is out of range");
}

demo::Options parseArguments(int argc, char** argv) {
    demo::Options o;
    bool allowRemote = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves the loop's own index forward, so the value is not read again as an option. It is
        // taken as it stands, even when it begins with dashes.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                fail(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            std::exit(0);
        } else if (arg == "--print-scenario") {
            std::puts(demo::builtInScenarioJson());
            std::exit(0);
        } else if (arg == "--port") {
            o.port = toInt(value(), "--port", 0, 65535);
        } else if (arg == "--bind") {
            o.bind = value();
        } else if (arg == "--allow-remote") {
            allowRemote = true;
        } else if (arg == "--scenario") {
            const std::string path = value();
            QFile file(QString::fromStdString(path));
            if (!file.open(QIODevice::ReadOnly))
                fail("cannot read scenario " + path + ": " + file.errorString().toStdString());
            try {
                o.scenario = demo::parseScenario(file.readAll());
            } catch (const quenwick::Error& e) {
                fail("scenario " + path + ": " + e.what());
            }
        } else if (arg == "--version") {
            o.version = value();
        } else if (arg == "--releases") {
            o.releases = value();
        } else if (arg == "--user") {
            o.user = value();
            o.userGiven = true;
        } else if (arg == "--key") {
            o.key = value();
            o.keyGiven = true;
        } else if (arg == "--large") {
            const std::string v = value();
            // "10000x10" splits into 10000 and 10. In "10x10x2" the second part is "10x2", which
            // toInt refuses.
            const auto x = v.find('x');
            if (x == std::string::npos)
                fail("--large wants NxM, e.g. 10000x10");
            o.largeTargets = toInt(v.substr(0, x), "--large", 1, 1000000);
            o.largeLocations = toInt(v.substr(x + 1), "--large", 1, 100);
        } else {
            fail("unknown option " + arg + "\n" + usage);
        }
    }
    // Checked after the loop so that --allow-remote may stand before or after --bind. The name is
    // replaced first, because the loopback test and the server then see a numeric address.
    if (o.bind == "localhost")
        o.bind = "127.0.0.1";
    if (!demo::isLoopbackAddress(o.bind) && !allowRemote)
        fail("--bind " + o.bind + " is not a loopback address; add --allow-remote to serve other machines");
    if (o.userGiven && o.user.empty())
        fail("--user must not be empty");
    if (o.keyGiven && o.key.empty())
        fail("--key must not be empty");
    return o;
}

} // namespace

int main(int argc, char** argv) {
    demo::Options options = parseArguments(argc, argv);

    // Stop signals are taken by one thread that stops the server; every other thread blocks them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before any thread is started, since a new thread inherits this mask. A thread
    // without it could take the signal with its default action and end the process before the
    // server stops.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that disconnects early would otherwise kill the process on the next write to its
    // socket.
    std::signal(SIGPIPE, SIG_IGN);

    // Copied now because the options are moved into the server on the next line.
    const std::string bind = options.bind;
    demo::DemoServer server(std::move(options));
    int port = 0;
    try {
        port = server.bind();
    } catch (const quenwick::Error& e) {
        fail(e.what());
    }
    // An IPv6 address needs brackets in a URL, or its colons would run into the port: ::1 is
    // printed as [::1].
    const std::string host = bind.find(':') == std::string::npos ? bind : "[" + bind + "]";
    std::printf("listening on http://%s:%d\n", host.c_str(), port);
    // A piped stdout is buffered in full, so a script waiting for this line to learn the port
    // would hang without the flush.
    std::fflush(stdout);

    // stop() runs on an ordinary thread here, not in a signal handler, so it is free to take
    // locks.
    std::thread waiter([&server, &stopSignals] {
        int received = 0;
        sigwait(&stopSignals, &received);
        server.stop();
    });
    server.run();
    // Wake the waiter when the server ended for another reason; harmless after a signal.
    pthread_kill(waiter.native_handle(), SIGTERM);
    // The waiter refers to locals of main, and destroying a thread that was not joined would
    // terminate the program.
    waiter.join();
    std::fprintf(stderr, "demo-service: stopped\n");
    return 0;
}
