#pragma once
// What the set-up page tests share: a main window on a chosen meter, pointed at
// a loopback server, with its home in a temporary folder and its message boxes
// recorded instead of shown.
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "meter_link/dialogs.h"
#include "meter_link/main_window.h"
#include "meter_link/meter_types.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "platform/socket_link.h"
#include "support/scripted_raw_server.h"

struct shown_box {
    QString text;
    QString title;
};

class SetupFixture {
public:
    SetupFixture()
    {
        qputenv("HOME", home_.path().toUtf8());
        message_box::install([this](const QString& text, const QString& title) { boxes.append({text, title}); });
    }
    ~SetupFixture() { message_box::install({}); }
    SetupFixture(const SetupFixture&) = delete;
    SetupFixture& operator=(const SetupFixture&) = delete;

    // Chooses the meter, types the server's address and enters `page` (its mode runs).
    MainWindow& start(int meter_code, quint16 port, int page = 0, const QString& host = "127.0.0.1")
    {
        window = std::make_unique<MainWindow>();
        window->Form_Load();
        for (int position = 0; position < int(meter_type_table.size()); ++position)
            if (meter_type_table[std::size_t(position)].code == meter_code)
                window->Form7->Combo22->setListIndex(position);
        window->Form7->Command1_Click();
        window->txtPort->setText(QString::number(port));
        window->txtHost->setText(host);
        if (window->SSTab1->currentPage() == page)
            window->SSTab1_Click(page);
        else
            window->SSTab1->setCurrentPage(page);
        return *window;
    }

    std::unique_ptr<MainWindow> window;
    QList<shown_box> boxes;

private:
    QTemporaryDir home_;
};

inline QByteArray hex_bytes(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The requests a window sent, as the wire carries them: the frames as built,
// each with its own of the window's transaction ids, counting up to the
// newest id the window gave.
inline QByteArray as_sent(const MainWindow& window, const QList<QByteArray>& frames)
{
    return ScriptedRawServer::numbered(
        frames, quint16(window.requests_in_flight.last_transaction() - frames.size() + 1));
}

// The gateway's answer to a write-multiple request: its start and quantity back.
inline QByteArray write_echo(const QByteArray& request)
{
    return ScriptedRawServer::frame(16, request.mid(8, 4));
}
