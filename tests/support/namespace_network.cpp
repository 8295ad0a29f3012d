/*
 * Builds and tears down the two-namespace test network by running the iproute2 program ip once for
 * each step, each time as a child process whose first failure is kept in why_. The constructor
 * adds both namespaces and marks each in made_, so remove() deletes only those it made. It then
 * joins them by a veth pair, gives each end its address, brings the links up and gives the tool
 * host a default route. Any step that fails tears the whole network down again. Entered moves the
 * calling thread in with setns through the file ip keeps under /run/netns, and its destructor
 * moves it back to the namespace saved on entry.
 */
#include "support/namespace_network.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {
const QString link_name = QStringLiteral("link0");
const char* const netns_folder = "/run/netns/";

QString ip_program()
{
    return QStandardPaths::findExecutable(QStringLiteral("ip"), {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
}
}  // namespace

NamespaceNetwork::NamespaceNetwork()
{
    static int made = 0;
    // Process id plus a per-process count, e.g. "4242-2" for the second network made in process
    // 4242, keeps namespace names apart across test programs running side by side and across
    // objects in one program.
    tag_ = QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(++made);
    // With no ip found, why_ is set before anything is made, so ready() is false and the
    // destructor's remove() has nothing to delete.
    if (ip_program().isEmpty()) {
        why_ = QStringLiteral("the program ip (iproute2) is not installed");
        return;
    }
    // A flag is set only after its add succeeded; if adding devices fails, tool stays marked and
    // the destructor deletes it.
    for (Host host : {tool, devices}) {
        if (!run({"netns", "add", name(host)}))
            return;
        made_[host] = true;
    }
    const QString tool_address = address(tool).toString() + QStringLiteral("/24");
    const QString device_address = address(devices).toString() + QStringLiteral("/24");
    // The chain stops at the first failing step, whose message stays in why_; remove() then
    // deletes what was made, which also takes the link away.
    if (!run({"link", "add", link_name, "netns", name(tool), "type", "veth", "peer", "name", link_name, "netns",
              name(devices)})
        || !run({"-n", name(tool), "addr", "add", tool_address, "dev", link_name})
        || !run({"-n", name(devices), "addr", "add", device_address, "dev", link_name})
        || !run({"-n", name(tool), "link", "set", "lo", "up"}) || !run({"-n", name(devices), "link", "set", "lo", "up"})
        || !run({"-n", name(tool), "link", "set", link_name, "up"})
        || !run({"-n", name(devices), "link", "set", link_name, "up"})
        || !run({"-n", name(tool), "route", "add", "default", "dev", link_name}))
        remove();
}

NamespaceNetwork::~NamespaceNetwork() { remove(); }

QHostAddress NamespaceNetwork::address(Host host)
{
    // Every object uses the same two addresses, which works because each object's pair lives in
    // namespaces of its own.
    return QHostAddress(host == tool ? QStringLiteral("198.18.37.1") : QStringLiteral("198.18.37.2"));
}

QString NamespaceNetwork::name(Host host) const
{
    return (host == tool ? QStringLiteral("tarvex-tool-") : QStringLiteral("tarvex-devices-")) + tag_;
}

bool NamespaceNetwork::run(const QStringList& arguments)
{
    QProcess ip;
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(ip_program(), arguments);
    // A run that takes over 60 s, crashes or exits nonzero counts as failed; only the first
    // failure's command and its merged output are kept.
    if (!ip.waitForFinished(60000) || ip.exitStatus() != QProcess::NormalExit || ip.exitCode() != 0) {
        if (why_.isEmpty())
            why_ = QStringLiteral("ip %1: %2").arg(arguments.join(' '), QString::fromLocal8Bit(ip.readAll()).trimmed());
        return false;
    }
    return true;
}

void NamespaceNetwork::remove()
{
    // Removing a namespace removes its end of the link, and so the link.
    for (Host host : {tool, devices}) {
        if (made_[host]) {
            // The delete runs through run() as well, so why_ is kept around it: an earlier reason
            // survives a failed delete, and with no earlier reason ready() still turns false once
            // the namespaces are gone.
            const QString keep = why_;
            run({"netns", "delete", name(host)});
            why_ = keep.isEmpty() ? QStringLiteral("the network was removed") : keep;
            made_[host] = false;
        }
    }
}

NamespaceNetwork::Entered::Entered(const NamespaceNetwork& network, Host host)
{
    if (!network.ready())
        return;
    // thread-self, not self: setns changes only the calling thread, so this is the namespace to
    // come back to.
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const QByteArray path = QFile::encodeName(QString::fromLatin1(netns_folder) + network.name(host));
    const int target = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    // Entered counts only if both opens and setns succeed; the target descriptor is no longer
    // needed once setns has run.
    ok_ = home_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0)
        ::close(target);
}

NamespaceNetwork::Entered::~Entered()
{
    if (home_ < 0)
        return;
    // Only a thread that actually moved is moved back; staying in a namespace about to be deleted
    // would strand its later sockets, so failure ends the process.
    if (ok_ && ::setns(home_, CLONE_NEWNET) != 0)
        qFatal("could not leave a test network namespace");
    ::close(home_);
}
