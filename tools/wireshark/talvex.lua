-- Wireshark dissector for the status datagrams of a Talvex router (UDP port 26585).
-- Reads every field as the monitor's decoder does. For Wireshark 4.0 (Lua 5.2) and later.
--
-- For one user, copy this file into the "Personal Lua Plugins" folder that
-- `tshark -G folders` names (on Linux ~/.local/lib/wireshark/plugins/). On any other
-- port a payload of exactly 149 bytes that starts with the magic is recognised as a
-- status datagram, unless the preference talvex.heuristic is off; then "Decode As..."
-- with TALVEX, or `tshark -d udp.port==PORT,talvex`.

local STATUS_PORT = 26585
local STATUS_SIZE = 149
local MAGIC = 0x0201
local KBIT_PER_RATE_UNIT = 500

local talvex = Proto("talvex", "Talvex Router Status")

talvex.prefs.heuristic = Pref.bool("Recognise status datagrams on any UDP port", true,
    "Decode a UDP payload of exactly 149 bytes that starts with 0x0201 as a status "
    .. "datagram whatever its port (port 26585 is always decoded)")

local BYTES = { " byte", " bytes" }
local BYTES_PER_SECOND = { " Byte/s" }
local DBM = { " dBm" }

-- ProtoField.string() of Wireshark 4.0 drops the description, ProtoField.new() keeps it.
local function text_field(abbr, name)
    return ProtoField.new(name, abbr, ftypes.STRING, nil, nil, nil,
        "Latin-1 text up to the first zero byte; the field's last byte is never part of it")
end

local f = {
    magic = ProtoField.uint16("talvex.magic", "Magic", base.HEX, nil, nil,
        "0x0201 in every status datagram"),
    build = ProtoField.uint32("talvex.build", "Firmware build", base.DEC),
    hw_rev = ProtoField.char("talvex.hw_rev", "Hardware revision", base.HEX, nil, nil,
        "Character code of the router's hardware revision"),
    reserved = ProtoField.uint8("talvex.reserved", "Reserved", base.HEX, nil, nil,
        "Not interpreted"),
    username = text_field("talvex.username", "User name"),
    state = text_field("talvex.state", "State"),
    uptime = ProtoField.uint32("talvex.uptime", "Uptime", base.UNIT_STRING,
        { " second", " seconds" }, nil, "Time since the router started"),
    tx_rate = ProtoField.uint32("talvex.tx_rate", "Upload rate", base.UNIT_STRING,
        BYTES_PER_SECOND),
    rx_rate = ProtoField.uint32("talvex.rx_rate", "Download rate", base.UNIT_STRING,
        BYTES_PER_SECOND),
    ssid = text_field("talvex.ssid", "SSID"),
    bssid = ProtoField.ether("talvex.bssid", "BSSID", "MAC address of the access point"),
    channel = ProtoField.uint8("talvex.channel", "Channel", base.DEC),
    rssi = ProtoField.int8("talvex.rssi", "Signal (RSSI)", base.UNIT_STRING, DBM),
    noise = ProtoField.int8("talvex.noise", "Noise", base.UNIT_STRING, DBM),
    snr = ProtoField.int16("talvex.snr", "Signal-to-noise ratio", base.UNIT_STRING, { " dB" },
        nil, "Signal minus noise"),
    rate = ProtoField.uint32("talvex.rate", "Link rate", base.UNIT_STRING, { " kbit/s" }, nil,
        "Sent in units of 500 kbit/s"),
    public_ip = ProtoField.ipv4("talvex.public_ip", "Public address",
        "The router's public IPv4 address"),
    data = ProtoField.bytes("talvex.data", "Datagram", base.NONE,
        "The bytes of a datagram that is not a status datagram"),
}

-- The router keeps three pairs of volume counters. Each pair gets its sum, which wraps
-- at 2^64 like the counters themselves.
local volumes = {
    { key = "total", name = "Total", at = 46 },
    { key = "unbilled", name = "Unbilled", at = 62 },
    { key = "session", name = "Session", at = 78 },
}
for _, volume in ipairs(volumes) do
    local function counter(direction, name, description)
        local field = ProtoField.uint64("talvex." .. volume.key .. "." .. direction,
            volume.name .. " " .. name, base.UNIT_STRING, BYTES, nil, description)
        f[volume.key .. "_" .. direction] = field
        return field
    end
    volume.tx = counter("tx", "sent")
    volume.rx = counter("rx", "received")
    volume.sum = counter("sum", "sum", "Sent plus received, modulo 2^64")
end
talvex.fields = f

local ef = {
    length = ProtoExpert.new("talvex.bad_length", "Not the length of a status datagram",
        expert.group.MALFORMED, expert.severity.WARN),
    magic = ProtoExpert.new("talvex.bad_magic", "Not the magic of a status datagram",
        expert.group.MALFORMED, expert.severity.WARN),
    truncated = ProtoExpert.new("talvex.truncated", "Datagram not captured in full",
        expert.group.MALFORMED, expert.severity.WARN),
}
talvex.experts = { ef.length, ef.magic, ef.truncated }

-- Each Latin-1 byte is the code point of the same value. Converted here because
-- TvbRange:string() of Wireshark 4.0 cuts its UTF-8 result to the number of bytes read.
local function latin1_to_utf8(raw)
    return (raw:gsub("[\128-\255]", function(c)
        local code = c:byte()
        return string.char(0xC0 + math.floor(code / 64), 0x80 + code % 64)
    end))
end

-- The text ends at the first zero byte; the field's last byte never belongs to it, so a
-- field without a zero gives one character less than its size.
local function add_text(tree, field, buf, at, size)
    local text = latin1_to_utf8(buf(at, size - 1):raw():match("^[^\0]*"))
    tree:add(field, buf(at, size), text)
    return text
end

local function add_volume(tree, buf, volume)
    local tx = buf(volume.at, 8):uint64()
    local rx = buf(volume.at + 8, 8):uint64()
    local subtree = tree:add(buf(volume.at, 16), string.format(
        "%s volume: %s MiB sent, %s MiB received", volume.name, tostring(tx:rshift(20)),
        tostring(rx:rshift(20))))
    subtree:add(volume.tx, buf(volume.at, 8))
    subtree:add(volume.rx, buf(volume.at + 8, 8))
    subtree:add(volume.sum, buf(volume.at, 16), tx + rx):set_generated()
end

local function duration_text(seconds)
    local floor = math.floor
    return string.format("%d days, %02d:%02d:%02d", floor(seconds / 86400),
        floor(seconds / 3600) % 24, floor(seconds / 60) % 60, seconds % 60)
end

-- In the units of the window's rate graphs, binary prefixes and "Byte/s", with one
-- decimal: enough to read a rate at a glance. The prefix goes up where the rounded value
-- would reach 1024.
local function rate_text(bytes_per_second)
    if bytes_per_second < 1024 then
        return string.format("%d Byte/s", bytes_per_second)
    end
    local value = bytes_per_second / 1024
    for _, prefix in ipairs({ "Ki", "Mi" }) do
        if value < 1023.95 then
            return string.format("%.1f %sByte/s", value, prefix)
        end
        value = value / 1024
    end
    return string.format("%.1f GiByte/s", value)
end

-- Control characters (C0 and, in UTF-8, C1) would break the one-line Info column.
local function one_line(text)
    return (text:gsub("%c", "?"):gsub("\194[\128-\159]", "?"))
end

local function dissect_status(buf, pinfo, tree)
    tree:add(f.magic, buf(0, 2))
    tree:add(f.build, buf(2, 4))
    tree:add(f.hw_rev, buf(6, 1))
    tree:add(f.reserved, buf(7, 1))
    add_text(tree, f.username, buf, 8, 17)
    add_text(tree, f.state, buf, 25, 17)
    tree:add(f.uptime, buf(42, 4)):append_text(" (" .. duration_text(buf(42, 4):uint()) .. ")")
    for _, volume in ipairs(volumes) do
        add_volume(tree, buf, volume)
    end
    tree:add(f.tx_rate, buf(94, 4))
    tree:add(f.rx_rate, buf(98, 4))
    local ssid = add_text(tree, f.ssid, buf, 102, 33)
    tree:add(f.bssid, buf(135, 6))
    tree:add(f.channel, buf(141, 1))
    tree:add(f.rssi, buf(142, 1))
    tree:add(f.noise, buf(143, 1))
    local snr = buf(142, 1):int() - buf(143, 1):int()
    tree:add(f.snr, buf(142, 2), snr):set_generated()
    tree:add(f.rate, buf(144, 1), buf(144, 1):uint() * KBIT_PER_RATE_UNIT)
    tree:add(f.public_ip, buf(145, 4))

    local summary = string.format("%s, SNR %d dB, down %s, up %s",
        ssid ~= "" and one_line(ssid) or "(no SSID)", snr, rate_text(buf(98, 4):uint()),
        rate_text(buf(94, 4):uint()))
    pinfo.cols.info:set(summary)
    tree:append_text(", " .. summary)
end

-- The monitor ignores such a datagram as a whole, so none of its fields are shown: only
-- what is wrong with it, and its bytes.
local function dissect_malformed(buf, pinfo, tree, length, captured)
    local problems = {}
    if length ~= STATUS_SIZE then
        problems[#problems + 1] = string.format("%d %s, a status datagram has %d", length,
            length == 1 and "byte" or "bytes", STATUS_SIZE)
        tree:add_proto_expert_info(ef.length, problems[#problems])
    end
    if captured >= 2 then
        local item = tree:add(f.magic, buf(0, 2))
        local magic = buf(0, 2):uint()
        if magic ~= MAGIC then
            problems[#problems + 1] = string.format(
                "magic 0x%04x, a status datagram starts with 0x%04x", magic, MAGIC)
            item:add_proto_expert_info(ef.magic, problems[#problems])
        end
    end
    if #problems == 0 then
        problems[1] = string.format("only %d of its %d bytes captured", captured, length)
        tree:add_proto_expert_info(ef.truncated, problems[1])
    end
    if captured > 0 then
        tree:add(f.data, buf(0, captured))
    end
    local summary = "Malformed: " .. table.concat(problems, "; ")
    pinfo.cols.info:set(summary)
    tree:append_text(", " .. summary)
end

function talvex.dissector(buf, pinfo, root)
    pinfo.cols.protocol:set("TALVEX")
    local length = buf:reported_len()
    local captured = buf:len()
    local tree = root:add(talvex, buf(0, captured))
    if length == STATUS_SIZE and captured == STATUS_SIZE and buf(0, 2):uint() == MAGIC then
        dissect_status(buf, pinfo, tree)
    else
        dissect_malformed(buf, pinfo, tree, length, captured)
    end
    return captured
end

DissectorTable.get("udp.port"):add(STATUS_PORT, talvex)

-- On other ports, only what the monitor would take, so that no other protocol's
-- datagrams are claimed: exactly 149 bytes on the wire, starting with the magic. UDP asks
-- this only for payloads that no dissector of their ports took. Nothing is remembered
-- about the conversation, so the next datagram between the same ports is judged afresh.
local function heuristic(buf, pinfo, root)
    if not talvex.prefs.heuristic or buf:reported_len() ~= STATUS_SIZE or buf:len() < 2
            or buf(0, 2):uint() ~= MAGIC then
        return false
    end
    talvex.dissector(buf, pinfo, root)
    return true
end
talvex:register_heuristic("udp", heuristic)
