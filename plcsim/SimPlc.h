// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulated S5-100U behind its programming port: the PLC's memory with
// its data blocks, and the PLC's side of the AS511 exchanges. No I/O and no
// clock live here: receive() takes the bytes the PC sent and returns the bytes
// the PLC sends back, so the same core serves the pseudo-terminal executable
// and in-process tests (FakeTransport's responder).
//
// The PLC side of one exchange, each arrow being one telegram of the PC and
// the PLC's reply to it (bytes in hex):
//
//   02                       -> 10 06          connection request
//   1A | 04 | 03             -> 02             function
//   10 06                    -> 16 10 03
//   block address function:
//     10 06 01 DB 10 04      -> 10 06 02
//     10 06                  -> block address reply
//     10 06                  -> 02
//     10 06                  -> 12 10 03
//     10 06                  -> (nothing; exchange done)
//   read function:
//     10 06 AH AL EH EL 10 04 -> 10 06 02
//     10 06                  -> data reply: 5 leading bytes, data, 10 03
//     10 06                  -> 02
//     10 06                  -> 12 10 03
//     10 06                  -> (nothing; exchange done)
//   write function:
//     10 06 AH AL data 10 04 -> 10 06 02       the data are written first
//     10 06                  -> (nothing; exchange done)
//
// Data bytes and the contents of the block address reply go out DLE-doubled;
// the data of a write arrive doubled and are un-doubled. The DB byte and the
// address bytes travel as they are and are taken by position.
//
// A telegram that is not what the PC must send at that point (a wrong byte, a
// DB that does not exist, an address range outside a data block's words) is
// logged and answered with silence, and the PLC expects a new connection
// request. The PC then runs into its time-out.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>

namespace SimBytes {
constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char EOT = 0x04;
constexpr char ACK = 0x06;
constexpr char DLE = 0x10;
constexpr char DC2 = 0x12;
constexpr char NAK = 0x15;
constexpr char SYN = 0x16;

// Every DLE becomes DLE DLE.
QByteArray doubleDle(const QByteArray& data);
// DLE DLE becomes one DLE; a DLE followed by another byte stays as it is.
QByteArray undoubleDle(const QByteArray& data);
// "10 06 02" for logs and transcripts.
QString hex(const QByteArray& bytes);
}

class SimPlc {
public:
    // A data block: its data word 0 lies at `start` in the PLC's memory, five
    // header words lie just before it; the length the PLC reports is
    // `words` + 5.
    struct Block {
        int db = 0;
        quint16 start = 0;
        int words = 0;
        quint16 reportedLength() const { return static_cast<quint16>(words + 5); }
        int firstByte() const { return start; }
        int lastByte() const { return start + 2 * words - 1; }
    };

    // Where the PLC stands in an exchange.
    enum class Phase {
        Idle,             // expects a connection request 02
        Function,         // expects a function byte 1A, 04 or 03
        AddrAck1,         // block address: expects 10 06, replies 16 10 03
        AddrQuery,        // expects 10 06 01 DB 10 04
        AddrAck2,         // expects 10 06, replies the block address reply
        AddrAck3,         // expects 10 06, replies 02
        AddrAck4,         // expects 10 06, replies 12 10 03
        AddrAck5,         // expects the last 10 06
        ReadAck1,
        ReadRange,        // expects 10 06 AH AL EH EL 10 04
        ReadAck2,         // expects 10 06, replies the data reply
        ReadAck3,
        ReadAck4,
        ReadAck5,
        WriteAck1,
        WriteData,        // expects 10 06 AH AL data 10 04
        WriteAck2,        // expects the last 10 06
    };

    // What the last reply was, for the fault layer.
    enum class ReplyKind { None, Control, BlockAddress, Data };

    // The memory map of the heating plant's PLC program: DB 5, 9, 10, 20–26
    // and 31–41, each as long as the program's windows use it. All data
    // words start at 0.
    SimPlc();

    // Adds a block or moves and resizes an existing one (tests: blocks with a
    // DLE in their address or length). The block's data words are cleared.
    void defineBlock(int db, quint16 start, int dataWords);
    void removeBlock(int db);
    bool hasBlock(int db) const { return m_blocks.contains(db); }
    Block block(int db) const { return m_blocks.value(db); }
    QList<int> blockNumbers() const { return m_blocks.keys(); }

    // Data words of a block; out-of-range words read 0 and are not written.
    quint16 word(int db, int dw) const;
    void setWord(int db, int dw, quint16 value);
    QByteArray bytes(int db, int dw, int words) const;
    void setBytes(int db, int dw, const QByteArray& data);
    // Bytes at a data-byte offset (byte 2n is DL n, byte 2n+1 is DR n).
    quint8 byteAt(int db, int offset) const;
    void setByteAt(int db, int offset, quint8 value);

    // Bytes from the PC in, the PLC's reply out (empty: silence). Takes whole
    // telegrams, pieces of one, or several at once.
    QByteArray receive(const QByteArray& bytesFromPc);
    // The same for bytes that came while the PC held the port open for the
    // `connection`-th time: a new connection (the PC closed the port, maybe
    // in the middle of an exchange, and opened it again) starts afresh, as
    // the pseudo-terminal does when it sees the port closed. In-process:
    //   fake.responder = [&](const QByteArray& t) { return plc.receive(t, fake.opens); };
    QByteArray receive(const QByteArray& bytesFromPc, int connection);
    // Drops what was received and expects a connection request again (the PC
    // closed or opened the port, or a fault ended the exchange).
    void reset();

    Phase phase() const { return m_phase; }
    ReplyKind lastReplyKind() const { return m_lastKind; }
    // The un-doubled data of the last data reply.
    QByteArray lastReadData() const { return m_lastReadData; }

    // The data reply for some data: five leading bytes, the doubled data,
    // DLE ETX.
    static QByteArray dataReply(const QByteArray& data);
    // The block address reply of a block.
    static QByteArray blockAddressReply(const Block& b);

    // Called with a text for every rejected telegram and other notable event.
    std::function<void(const QString&)> onLog;
    // Called after the PC has written `count` bytes into DB `db` from data
    // byte offset `offset`.
    std::function<void(int db, int offset, int count)> onWrite;

    // Counters: exchanges completed, telegrams rejected.
    int completedExchanges = 0;
    int rejectedTelegrams = 0;

private:
    enum class Match { NeedMore, Done, Mismatch };
    Match step(QByteArray& out);
    Match expectFixed(const QByteArray& expected, QByteArray& out, const QByteArray& reply, Phase next,
                      ReplyKind kind = ReplyKind::Control);
    Match expectPattern(const char* pattern, int length); // '?' = any byte
    Match addrQuery(QByteArray& out);
    Match readRange(QByteArray& out);
    Match writeData(QByteArray& out);
    void reject(const QString& why);
    void log(const QString& text);
    const Block* blockHolding(int firstByte, int lastByte) const;
    void finish();

    QMap<int, Block> m_blocks;
    QByteArray m_memory;      // the PLC's 64 KiB address space
    QByteArray m_in;          // received, not yet taken
    Phase m_phase = Phase::Idle;
    ReplyKind m_lastKind = ReplyKind::None;
    int m_connection = -1;
    int m_queryDb = -1;       // block asked for in the current exchange
    int m_readFirst = 0;      // address range of the current read
    int m_readLast = -1;
    QByteArray m_lastReadData;
};
