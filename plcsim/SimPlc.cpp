// SPDX-License-Identifier: GPL-3.0-or-later
#include "plcsim/SimPlc.h"

#include "convert/Anlagenadressen.h"

using namespace SimBytes;

namespace {
constexpr int MemorySize = 0x10000;
constexpr int HeaderBytes = 10; // five header words before data word 0
constexpr int MaxTelegram = 4096;

// Takes int, so that values above 7F can stand in the braces without a narrowing error; each is
// cut to its low byte.
QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}

const QByteArray kDleAck = bytesOf({DLE, ACK});
const QByteArray kStx = bytesOf({STX});
const QByteArray kSynDleEtx = bytesOf({SYN, DLE, ETX});
const QByteArray kDleAckStx = bytesOf({DLE, ACK, STX});
const QByteArray kDc2DleEtx = bytesOf({DC2, DLE, ETX});

// char may be signed: without the cast a byte such as 90 would turn negative and spoil the
// addresses put together by shifting.
inline quint8 u8(const QByteArray& b, int i) { return static_cast<quint8>(b.at(i)); }
}

// ---- DLE doubling ----------------------------------------------------------

QByteArray SimBytes::doubleDle(const QByteArray& data)
{
    // A DLE followed by ETX or EOT ends a telegram, so a DLE inside the data is sent twice to tell
    // it apart: 15 10 becomes 15 10 10.
    QByteArray out;
    out.reserve(data.size() + 8);
    for (char c : data) {
        out.append(c);
        if (c == DLE)
            out.append(DLE);
    }
    return out;
}

QByteArray SimBytes::undoubleDle(const QByteArray& data)
{
    QByteArray out;
    out.reserve(data.size());
    // Each pair gives one DLE, and a DLE without a partner is kept: 10 10 10 becomes 10 10.
    for (int i = 0; i < data.size(); ++i) {
        out.append(data.at(i));
        if (data.at(i) == DLE && i + 1 < data.size() && data.at(i + 1) == DLE)
            ++i;
    }
    return out;
}

QString SimBytes::hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// ---- memory ------------------------------------------------------------------

SimPlc::SimPlc()
    : m_memory(MemorySize, '\0')
{
    // Each block at its own place, some of them at addresses with a DLE
    // byte in them (DB 10 at 1010, DB 33 at 1500 whose DW 8 lies at 1510).
    namespace A = Anlagenadressen;
    for (const A::Block& b : A::Bloecke) {
        quint16 start = 0;
        if (b.db == A::TestDB)
            start = 0x0E10;
        else if (b.db == A::UhrDB)
            start = 0x0F00;
        else if (b.db == A::WerteDB)
            start = 0x1010;
        else if (b.db >= A::LaufzeitDB(0) && b.db <= A::LaufzeitDB(A::LaufzeitTage - 1))
            start = static_cast<quint16>(0x1100 + 0x60 * (b.db - A::LaufzeitDB(0)));
        else
            start = static_cast<quint16>(0x1400 + 0x80 * (b.db - A::SchaltuhrDB(0)));
        defineBlock(b.db, start, b.worte);
    }
}

void SimPlc::defineBlock(int db, quint16 start, int dataWords)
{
    Block b;
    b.db = db;
    b.start = start;
    // The block is cut at the end of memory: one starting at FFFE gets one word at most, so an
    // address within a block is also an address within m_memory.
    b.words = qBound(0, dataWords, (MemorySize - start) / 2);
    // A number that is already defined gets the new place and size; the bytes at its old place
    // stay as they are.
    m_blocks.insert(db, b);
    // The block header: a sync pattern, block type DB, the number, the length.
    const int h = int(start) - HeaderBytes;
    const QByteArray header = bytesOf({0x70, 0x70, 0x01, db & 0xFF, 0, 0, 0, 0,
                                       b.reportedLength() >> 8, b.reportedLength() & 0xFF});
    // A block that starts below address 10 has room for only part of its header: with start 4, h
    // is -6 and only the header's last four bytes are written.
    for (int i = 0; i < HeaderBytes; ++i)
        if (h + i >= 0 && h + i < MemorySize)
            m_memory[h + i] = header.at(i);
    for (int i = 0; i < 2 * b.words; ++i)
        m_memory[start + i] = '\0';
}

void SimPlc::removeBlock(int db)
{
    // Only the entry goes and the bytes stay in memory. The PC's queries and reads no longer find
    // the block, and byteAt() gives 0 for it.
    m_blocks.remove(db);
}

quint8 SimPlc::byteAt(int db, int offset) const
{
    const auto it = m_blocks.constFind(db);
    // A missing block or an offset outside it reads as 0, which the caller cannot tell from a
    // stored 0.
    if (it == m_blocks.constEnd() || offset < 0 || offset >= 2 * it->words)
        return 0;
    return u8(m_memory, it->start + offset);
}

void SimPlc::setByteAt(int db, int offset, quint8 value)
{
    const auto it = m_blocks.constFind(db);
    // Writes outside the block are dropped silently, so a wrong offset cannot reach a neighbouring
    // block or its header.
    if (it == m_blocks.constEnd() || offset < 0 || offset >= 2 * it->words)
        return;
    m_memory[it->start + offset] = static_cast<char>(value);
}

quint16 SimPlc::word(int db, int dw) const
{
    // The high byte comes first: DW 9 lies at byte offsets 18 (high) and 19 (low).
    return static_cast<quint16>(byteAt(db, 2 * dw) << 8 | byteAt(db, 2 * dw + 1));
}

void SimPlc::setWord(int db, int dw, quint16 value)
{
    setByteAt(db, 2 * dw, static_cast<quint8>(value >> 8));
    setByteAt(db, 2 * dw + 1, static_cast<quint8>(value & 0xFF));
}

QByteArray SimPlc::bytes(int db, int dw, int words) const
{
    QByteArray out;
    // The result has 2 × words bytes even where the range runs past the block; the excess is
    // filled with zeros.
    for (int i = 0; i < 2 * words; ++i)
        out.append(static_cast<char>(byteAt(db, 2 * dw + i)));
    return out;
}

void SimPlc::setBytes(int db, int dw, const QByteArray& data)
{
    // An odd number of bytes is allowed and changes only the high byte of the last word. onWrite
    // is not called from here; it reports writes by the PC.
    for (int i = 0; i < data.size(); ++i)
        setByteAt(db, 2 * dw + i, u8(data, i));
}

const SimPlc::Block* SimPlc::blockHolding(int firstByte, int lastByte) const
{
    // The range must lie in a single block; one that runs from one block into another is not
    // found. The pointer leads into m_blocks and is good only until the blocks are changed.
    for (const Block& b : m_blocks)
        if (firstByte >= b.firstByte() && lastByte <= b.lastByte())
            return &b;
    return nullptr;
}

// ---- replies -----------------------------------------------------------------

QByteArray SimPlc::dataReply(const QByteArray& data)
{
    // The five leading zeros contain no DLE and need no doubling. Data AB 10 leaves as 00 00 00 00
    // 00 AB 10 10 10 03.
    return QByteArray(5, '\0') + doubleDle(data) + bytesOf({DLE, ETX});
}

QByteArray SimPlc::blockAddressReply(const Block& b)
{
    const quint16 len = b.reportedLength();
    const QByteArray content = bytesOf({0x00, b.start >> 8, b.start & 0xFF,
                                        0x70, 0x70, 0x01, b.db & 0xFF, 0, 0, 0, 0,
                                        len >> 8, len & 0xFF});
    // The whole content is doubled, because address, number and length can each hold a DLE: the
    // start 1010 of DB 10 leaves as 10 10 10 10.
    return doubleDle(content) + bytesOf({DLE, ETX});
}

// ---- the exchange ------------------------------------------------------------

void SimPlc::reset()
{
    // Only the conversation is forgotten; memory, blocks and the telegram counters stay.
    m_in.clear();
    m_phase = Phase::Idle;
    m_queryDb = -1;
}

void SimPlc::log(const QString& text)
{
    if (onLog)
        onLog(text);
}

void SimPlc::reject(const QString& why)
{
    ++rejectedTelegrams;
    // Must come before reset(), which clears the bytes shown here. Replies that earlier steps of
    // the same receive() have put into out are still returned.
    log(QStringLiteral("rejected [%1]: %2; no reply, expecting a connection request")
            .arg(hex(m_in.left(64)), why));
    reset();
}

void SimPlc::finish()
{
    ++completedExchanges;
    m_phase = Phase::Idle;
}

QByteArray SimPlc::receive(const QByteArray& bytesFromPc)
{
    m_in += bytesFromPc;
    m_lastKind = ReplyKind::None;
    QByteArray out;
    // One call may carry several steps or part of one. A lone 10 waits in m_in until its 06
    // arrives, and bytes left after a finished step go to the next phase.
    while (!m_in.isEmpty()) {
        const Match m = step(out);
        if (m == Match::NeedMore) {
            // Bounds what an unfinished telegram can pile up, such as write data whose DLE EOT
            // does not come.
            if (m_in.size() > MaxTelegram)
                reject(QStringLiteral("telegram too long"));
            break;
        }
        if (m == Match::Mismatch)
            break; // step() has rejected and reset
    }
    return out;
}

QByteArray SimPlc::receive(const QByteArray& bytesFromPc, int connection)
{
    if (connection != m_connection) {
        // A change between two exchanges is normal and not logged; only a half-finished one is
        // worth a line.
        if (m_phase != Phase::Idle || !m_in.isEmpty())
            log(QStringLiteral("port closed in the middle of an exchange; expecting a connection request"));
        reset();
        m_connection = connection;
    }
    return receive(bytesFromPc);
}

SimPlc::Match SimPlc::expectPattern(const char* pattern, int length)
{
    // Compares as much as has arrived, so a wrong byte is noticed before the telegram is complete.
    // '?' stands for any byte. Nothing is removed from m_in and nothing rejected; both are left to
    // the caller.
    const qsizetype n = qMin<qsizetype>(length, m_in.size());
    for (int i = 0; i < n; ++i)
        if (pattern[i] != '?' && static_cast<quint8>(pattern[i]) != u8(m_in, i))
            return Match::Mismatch;
    return m_in.size() < length ? Match::NeedMore : Match::Done;
}

SimPlc::Match SimPlc::expectFixed(const QByteArray& expected, QByteArray& out, const QByteArray& reply,
                                  Phase next, ReplyKind kind)
{
    const qsizetype n = qMin(expected.size(), m_in.size());
    if (m_in.left(n) != expected.left(n)) {
        reject(QStringLiteral("expected %1").arg(hex(expected)));
        return Match::Mismatch;
    }
    if (m_in.size() < expected.size())
        return Match::NeedMore;
    // Removes only the expected bytes; whatever follows belongs to the next phase.
    m_in.remove(0, expected.size());
    out += reply;
    // An empty reply leaves the kind as it was, so after several steps it still names the last
    // reply sent.
    if (!reply.isEmpty())
        m_lastKind = kind;
    m_phase = next;
    return Match::Done;
}

SimPlc::Match SimPlc::step(QByteArray& out)
{
    // Needs at least one byte in m_in, which receive() ensures. A step that returns Done has
    // removed input, so the loop there comes to an end.
    switch (m_phase) {
    case Phase::Idle:
        return expectFixed(kStx, out, kDleAck, Phase::Function);
    case Phase::Function: {
        const char f = m_in.at(0);
        Phase next;
        if (f == 0x1A)
            next = Phase::AddrAck1;
        else if (f == 0x04)
            next = Phase::ReadAck1;
        else if (f == 0x03)
            next = Phase::WriteAck1;
        else {
            reject(QStringLiteral("expected a function 1A, 04 or 03"));
            return Match::Mismatch;
        }
        m_in.remove(0, 1);
        // The function byte is answered with STX alone. After that the PLC has the turn to send,
        // and the PC acknowledges with DLE ACK.
        out += kStx;
        m_lastKind = ReplyKind::Control;
        m_phase = next;
        return Match::Done;
    }

    case Phase::AddrAck1:
        return expectFixed(kDleAck, out, kSynDleEtx, Phase::AddrQuery);
    case Phase::AddrQuery:
        return addrQuery(out);
    case Phase::AddrAck2:
        // The block is looked up by number when the acknowledgement comes, so the reply gives its
        // place as defined at that moment.
        return expectFixed(kDleAck, out, blockAddressReply(m_blocks.value(m_queryDb)), Phase::AddrAck3,
                           ReplyKind::BlockAddress);
    case Phase::AddrAck3:
        return expectFixed(kDleAck, out, kStx, Phase::AddrAck4);
    case Phase::AddrAck4:
        return expectFixed(kDleAck, out, kDc2DleEtx, Phase::AddrAck5);
    case Phase::AddrAck5: {
        // The last acknowledgement gets no reply; it only closes the exchange and counts it.
        const Match m = expectFixed(kDleAck, out, QByteArray(), Phase::Idle);
        if (m == Match::Done)
            finish();
        return m;
    }

    case Phase::ReadAck1:
        return expectFixed(kDleAck, out, kSynDleEtx, Phase::ReadRange);
    case Phase::ReadRange:
        return readRange(out);
    case Phase::ReadAck2: {
        // Copied when the acknowledgement is handled, not when the range was asked for, so all
        // bytes of the reply come from one moment. Both ends are inclusive, hence the 1 added. The
        // copy is kept without DLE doubling.
        m_lastReadData = m_memory.mid(m_readFirst, m_readLast - m_readFirst + 1);
        return expectFixed(kDleAck, out, dataReply(m_lastReadData), Phase::ReadAck3, ReplyKind::Data);
    }
    case Phase::ReadAck3:
        return expectFixed(kDleAck, out, kStx, Phase::ReadAck4);
    case Phase::ReadAck4:
        return expectFixed(kDleAck, out, kDc2DleEtx, Phase::ReadAck5);
    case Phase::ReadAck5: {
        const Match m = expectFixed(kDleAck, out, QByteArray(), Phase::Idle);
        if (m == Match::Done)
            finish();
        return m;
    }

    case Phase::WriteAck1:
        return expectFixed(kDleAck, out, kSynDleEtx, Phase::WriteData);
    case Phase::WriteData:
        return writeData(out);
    case Phase::WriteAck2: {
        // The data is in memory since writeData(); this acknowledgement only completes the
        // exchange.
        const Match m = expectFixed(kDleAck, out, QByteArray(), Phase::Idle);
        if (m == Match::Done)
            finish();
        return m;
    }
    }
    return Match::Mismatch;
}

SimPlc::Match SimPlc::addrQuery(QByteArray& out)
{
    // The block number is taken by its position, so a number equal to DLE stands there once, not
    // doubled.
    static const char pattern[] = {DLE, ACK, 0x01, '?', DLE, EOT};
    const Match m = expectPattern(pattern, 6);
    if (m == Match::Mismatch) {
        reject(QStringLiteral("expected a block address query 10 06 01 DB 10 04"));
        return m;
    }
    if (m == Match::NeedMore)
        return m;
    const int db = u8(m_in, 3);
    if (!m_blocks.contains(db)) {
        reject(QStringLiteral("DB %1 does not exist").arg(db));
        return Match::Mismatch;
    }
    // Set only after the block is known to exist; AddrAck2 builds its reply from it.
    m_queryDb = db;
    m_in.remove(0, 6);
    out += kDleAckStx;
    m_lastKind = ReplyKind::Control;
    m_phase = Phase::AddrAck2;
    return Match::Done;
}

SimPlc::Match SimPlc::readRange(QByteArray& out)
{
    static const char pattern[] = {DLE, ACK, '?', '?', '?', '?', DLE, EOT};
    const Match m = expectPattern(pattern, 8);
    if (m == Match::Mismatch) {
        reject(QStringLiteral("expected a read range 10 06 AH AL EH EL 10 04"));
        return m;
    }
    if (m == Match::NeedMore)
        return m;
    // Address bytes count by position and are not doubled. 10 22 10 3F asks for 1022 to 103F
    // inclusive, the 30 bytes of DW 9–23 in DB 10.
    const int first = u8(m_in, 2) << 8 | u8(m_in, 3);
    const int last = u8(m_in, 4) << 8 | u8(m_in, 5);
    // Odd addresses are accepted; a range need not begin or end on a word.
    if (last < first || !blockHolding(first, last)) {
        reject(QStringLiteral("read of %1..%2 does not lie inside one data block's words")
                   .arg(first, 4, 16, QLatin1Char('0'))
                   .arg(last, 4, 16, QLatin1Char('0')));
        return Match::Mismatch;
    }
    // ReadAck2 fetches the data with these after the PC's acknowledgement.
    m_readFirst = first;
    m_readLast = last;
    m_in.remove(0, 8);
    out += kDleAckStx;
    m_lastKind = ReplyKind::Control;
    m_phase = Phase::ReadAck2;
    return Match::Done;
}

SimPlc::Match SimPlc::writeData(QByteArray& out)
{
    static const char head[] = {DLE, ACK, '?', '?'};
    const Match m = expectPattern(head, 4);
    if (m == Match::Mismatch) {
        reject(QStringLiteral("expected write data 10 06 AH AL data 10 04"));
        return m;
    }
    if (m == Match::NeedMore)
        return m;
    // The data, DLE-doubled, up to the closing DLE EOT.
    QByteArray data;
    // Starts behind the address, so a DLE in the address is not taken for a control byte. While
    // the telegram is incomplete nothing is removed, and each call scans again from here.
    int i = 4;
    int end = -1;
    while (i < m_in.size()) {
        const char c = m_in.at(i);
        if (c != DLE) {
            data.append(c);
            ++i;
            continue;
        }
        // A DLE at the end of the input may be half of a pair or the start of DLE EOT; only the
        // next byte decides. AA 10 10 10 04 gives the data AA 10.
        if (i + 1 >= m_in.size())
            return Match::NeedMore;
        const char n = m_in.at(i + 1);
        if (n == DLE) {
            data.append(DLE);
            i += 2;
        } else if (n == EOT) {
            end = i + 2;
            break;
        } else {
            reject(QStringLiteral("DLE followed by %1 inside write data")
                       .arg(static_cast<quint8>(n), 2, 16, QLatin1Char('0')));
            return Match::Mismatch;
        }
    }
    if (end < 0)
        return Match::NeedMore;
    const int first = u8(m_in, 2) << 8 | u8(m_in, 3);
    const int last = first + static_cast<int>(data.size()) - 1;
    // With no data, last would be first - 1, so the address alone is looked up.
    const Block* b = data.isEmpty() ? blockHolding(first, first) : blockHolding(first, last);
    if (!b && data.isEmpty()) {
        // A write of no bytes may point just behind a block's last word.
        for (const Block& x : m_blocks)
            if (first == x.lastByte() + 1)
                b = &x;
    }
    if (!b) {
        reject(QStringLiteral("write of %1 bytes at %2 does not lie inside one data block's words")
                   .arg(data.size())
                   .arg(first, 4, 16, QLatin1Char('0')));
        return Match::Mismatch;
    }
    // Stored only after the whole telegram has been checked, so a rejected write leaves the memory
    // unchanged.
    for (int k = 0; k < data.size(); ++k)
        m_memory[first + k] = data.at(k);
    const int db = b->db;
    // Counted in bytes: a write at 0F42 in DB 9 gives 66, which is DW 33.
    const int offset = first - b->start;
    m_in.remove(0, end);
    out += kDleAckStx;
    m_lastKind = ReplyKind::Control;
    m_phase = Phase::WriteAck2;
    // Called last, so the handler finds the new data in memory and the exchange already waiting
    // for its acknowledgement.
    if (onWrite)
        onWrite(db, offset, static_cast<int>(data.size()));
    return Match::Done;
}
