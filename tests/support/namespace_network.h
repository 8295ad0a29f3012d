#pragma once
// Two hosts on a link of their own: two network namespaces made for the test
// ("tool" and "devices"), joined by a veth pair, with addresses in the
// benchmarking range 198.18.0.0/15. The tool's host has its default route on
// the link, as an operator's computer has on its network, so that a limited
// broadcast leaves by it. Nothing sent inside reaches any other network.
// The namespaces are removed again when the object goes.
//
// A socket belongs to the namespace its thread was in when the socket was
// made: a test makes the devices' sockets inside Entered(devices) and lets
// the tool make its own inside Entered(tool).
#include <QHostAddress>
#include <QString>

class NamespaceNetwork {
public:
    enum Host { tool, devices };

    NamespaceNetwork();
    ~NamespaceNetwork();
    NamespaceNetwork(const NamespaceNetwork&) = delete;
    NamespaceNetwork& operator=(const NamespaceNetwork&) = delete;

    // False when the namespaces could not be made; why() then says why.
    bool ready() const { return why_.isEmpty(); }
    QString why() const { return why_; }

    static QHostAddress address(Host host);

    // Keeps the calling thread in the host's namespace for its lifetime.
    class Entered {
    public:
        Entered(const NamespaceNetwork& network, Host host);
        ~Entered();
        Entered(const Entered&) = delete;
        Entered& operator=(const Entered&) = delete;
        bool ok() const { return ok_; }

    private:
        int home_ = -1;  // the namespace the thread came from
        bool ok_ = false;
    };

private:
    QString name(Host host) const;
    bool run(const QStringList& arguments);
    void remove();

    QString tag_;
    QString why_;
    bool made_[2] = {false, false};
};
