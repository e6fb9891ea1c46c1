#!/usr/bin/env python3
"""Writes the synthetic status blocks (<document>.bin) and the JSON each must
decode to (<document>.json). The expected documents are built here from the
block layouts, independently of the library's decoder: each field gets its own
value, written into the block and into the document.

Run from this folder: python3 make_status_golden.py"""
import datetime
import json
import struct

EPOCH = datetime.datetime(2000, 1, 1, tzinfo=datetime.timezone.utc)


class Maker:
    def __init__(self, length):
        self.b = bytearray((i * 37 + 11) & 0xFF for i in range(length))  # unread bytes hold noise
        self.doc = {}
        self.n = 0

    def next(self):
        self.n += 1
        return self.n

    def u8(self, off, v):
        self.b[off] = v

    def u16(self, off, v):
        self.b[off:off + 2] = struct.pack(">H", v & 0xFFFF)

    def u32(self, off, v):
        self.b[off:off + 4] = struct.pack(">I", v & 0xFFFFFFFF)

    def text(self, off, width, s):
        raw = s.encode()
        assert len(raw) <= width
        self.b[off:off + width] = raw + b"\0" * (width - len(raw))
        return s

    def version(self, off):
        k = self.next()
        a, b, c = 1 + k % 15, (k * 7) % 256, k * 0x111
        self.b[off:off + 4] = bytes([a, b]) + struct.pack(">H", c)
        return "%x.%02x.%04x" % (a, b, c)

    def two_word_version(self, off):
        k = self.next()
        hi, lo = 0x1000 + k, 0x0A0B + k
        self.b[off:off + 4] = struct.pack(">HH", hi, lo)
        return "%04x.%04x" % (hi, lo)

    def counter(self, off):
        v = 1000003 * self.next()
        self.u32(off, v)
        return v

    def time(self, off):
        k = self.next()
        v = 0x2D000000 + k * 2678461  # a month and a bit apart
        self.u32(off, v)
        t = EPOCH + datetime.timedelta(seconds=v)
        return t.strftime("%Y-%m-%dT%H:%M:%SZ")

    def signed32(self, off):
        k = self.next()
        v = -k * 17 if k % 2 else k * 19
        self.u32(off, v)
        return v

    def ink(self, off):
        k = self.next()
        v = -k if k % 3 == 0 else 100 + k
        self.u16(off, v)
        return v


def common(m, name, form316):
    d = m.doc
    m.u8(0, 0)
    m.u8(7, 0x55)
    d["printer_status"] = {"initialized": True, "standby": False, "ready": True, "printing": False,
                           "menu_active": True, "error": False, "platen_operation_completed": True}
    for i, key in enumerate(["errors_fatal", "errors_fatal_2", "errors_usual", "errors_wait_ok",
                             "errors_wait_ok_2", "warnings"]):
        words = [0x0100 * (i + 1) + j for j in range(20)]
        words[3] = 0
        for j, w in enumerate(words):
            m.u16(8 + 40 * i + 2 * j, w)
        d[key] = words
    values = {248: 6, 249: 17, 250: 3, 251: 2, 252: 33, 253: 1, 254: 1, 255: 44, 256: 1, 257: 55, 258: 66,
              259: 1, 260: 0, 261: 1, 262: 0, 263: 1}
    for off, v in values.items():
        m.u8(off, v)
    d.update({"print_direction": "auto", "backlight": 17, "screen_timeout": "after_15_minutes",
              "menu_timeout": "after_5_minutes", "speaker_volume": 33, "temperature_in": "celsius",
              "low_temperature_mode_enabled": True, "auto_cleaning_setting": 44,
              "auto_cleaning_start_timing": "conduct_after_printing", "flushing_interval": 55,
              "flushing_volume": 66, "auto_job_delete_enabled": True, "receiving_print_enabled": False,
              "print_button_enabled": True, "menu_operation_locked": False, "dhcp_enabled": True})
    d["hostname"] = m.text(264, 32, "host-" + name)
    for off, key, quad in [(296, "ip_address", (192, 168, 1, 20)), (300, "subnet_mask", (255, 255, 240, 0)),
                           (304, "default_gateway", (192, 168, 1, 254))]:
        m.b[off:off + 4] = bytes(quad)
        d[key] = ".".join(map(str, quad))
    d["total_prints"] = m.counter(308)
    d["main_firmware_version"] = m.version(312)
    if form316 == "maintenance":
        d["maintenance_firmware_version"] = m.version(316)
    elif form316 == "fpga":
        d["common_fpga_firmware_version"] = m.two_word_version(316)
    else:
        d["actuator_firmware_version"] = m.version(316)
    for off, key in [(320, "lcd_firmware_version"), (324, "head_firmware_version"), (328, "message_data_version"),
                     (332, "font_data_version"), (336, "test_print_data_version")]:
        d[key] = m.version(off)


# Maintenance objects: (key, counter key, time key).
FORMS = {
    "auto_cleaning": ("prints_since_last_maintained", "last_maintained_at"),
    "white_ink_circulation": (None, "last_maintained_at"),
    "white_ink_refill": (None, "last_maintained_at"),
    "cap_wiper": ("prints_since_last_cleaned", "last_cleaned_at"),
    "nozzle_guards": ("prints_since_last_cleaned", "last_cleaned_at"),
    "wiper_cleaner_for_color": ("usages_since_last_replaced", "last_replaced_at"),
    "wiper_cleaner_for_white": ("usages_since_last_replaced", "last_replaced_at"),
    "flushing_foam_for_color": ("usages_since_last_replaced", None),
    "flushing_foam_for_white": ("usages_since_last_replaced", None),
    "maintenance_unit_parts": ("prints_since_last_replaced", "last_replaced_at"),
    "mist_fan_filter": ("prints_since_last_replaced", None),
    "carriage_speed_adjustment": (None, "last_updated_at"),
    "v_rating_setting": (None, "last_updated_at"),
    "firing_adjustment": (None, "last_updated_at"),
    "platen_rolling_adjustment": (None, "last_updated_at"),
    "white_color_alignment": (None, "last_updated_at"),
}

# Layout part from 316 on: key -> offset (inks, versions) or (counter, time) / time / counter.
LAYOUTS = {
    "standard": dict(form="maintenance", versions={}, base=428,
                     inks=dict(ink_level_black=340, ink_level_yellow=342, ink_level_cyan=344, ink_level_magenta=346,
                               ink_level_white_12=348, ink_level_white_34=350),
                     maint=dict(auto_cleaning=(352, 356), white_ink_circulation=360, white_ink_refill=364,
                                cap_wiper=(372, 368), nozzle_guards=(380, 376), wiper_cleaner_for_color=(388, 384),
                                wiper_cleaner_for_white=(396, 392), flushing_foam_for_color=400,
                                flushing_foam_for_white=404, carriage_speed_adjustment=408, v_rating_setting=412,
                                firing_adjustment=416, platen_rolling_adjustment=420, white_color_alignment=424),
                     ext=dict(platen=428, current=(432, 560), reserved=(564, 692), length=696),
                     live=dict(maintaining=696, cartridges=704, digits=824, serial=844, temperature=856,
                               humidity=860, length=864)),
    "qvr800": dict(form="fpga", versions=dict(carriage_firmware_version=340, platen_firmware_version=344), base=436,
                   inks=dict(ink_level_black=348, ink_level_yellow=350, ink_level_cyan=352, ink_level_magenta=354,
                             ink_level_white=356, cleaning_solution_level=358),
                   maint=dict(auto_cleaning=(360, 364), white_ink_circulation=368, white_ink_refill=372,
                              cap_wiper=(380, 376), nozzle_guards=(388, 384), maintenance_unit_parts=(396, 392),
                              mist_fan_filter=408, v_rating_setting=420, firing_adjustment=424,
                              platen_rolling_adjustment=428, white_color_alignment=432),
                   ext=dict(platen=436, current=(440, 568), reserved=(572, 700), length=704),
                   live=dict(maintaining=704, digits=712, serial=732, climate=(744, 752, 760), length=768)),
    "qvr5": dict(form="actuator", versions={}, base=696,
                 inks=dict(ink_level_black=340, ink_level_yellow=342, ink_level_cyan=344, ink_level_magenta=346,
                           ink_level_white=348, cleaning_solution_level=350),
                 maint=dict(auto_cleaning=(352, 356), white_ink_circulation=360, white_ink_refill=364,
                            cap_wiper=(372, 368), nozzle_guards=(380, 376), maintenance_unit_parts=(388, 384),
                            mist_fan_filter=400, v_rating_setting=412, firing_adjustment=416,
                            platen_rolling_adjustment=420, white_color_alignment=424),
                 base_jobs=dict(platen=431, current=(432, 560), reserved=(564, 692)),
                 remaining=(696, 700, 704, 708),
                 live=dict(maintaining=696, digits=704, serial=724, climate=(736, 744, 752), length=760)),
    "qvr5sp": dict(form="actuator", versions={}, base=700,
                   inks=dict(ink_level_black=340, ink_level_yellow=342, ink_level_cyan=344, ink_level_magenta=346,
                             ink_level_white=348, cleaning_solution_level=350, ink_level_special1=352,
                             ink_level_special2=354),
                   maint=dict(auto_cleaning=(356, 360), white_ink_circulation=364, white_ink_refill=368,
                              cap_wiper=(376, 372), nozzle_guards=(384, 380), maintenance_unit_parts=(392, 388),
                              mist_fan_filter=404, v_rating_setting=416, firing_adjustment=420,
                              platen_rolling_adjustment=424, white_color_alignment=428),
                   base_jobs=dict(platen=435, current=(436, 564), reserved=(568, 696)),
                   remaining=(700, 704, 708, 712),
                   live=dict(maintaining=700, digits=708, serial=728, climate=(740, 748, 756), length=764)),
    "qvr5sp_enhance": dict(form="actuator", versions={}, base=768,
                           inks=dict(ink_level_black=340, ink_level_yellow=342, ink_level_cyan=344,
                                     ink_level_magenta=346, ink_level_white=348, cleaning_solution_level=350,
                                     ink_level_special1=352, ink_level_special2=354,
                                     ink_level_finishing_fluid1=356, ink_level_finishing_fluid2=358),
                           maint=dict(auto_cleaning=(360, 364), white_ink_circulation=368, white_ink_refill=372,
                                      cap_wiper=(380, 376), nozzle_guards=(388, 384),
                                      maintenance_unit_parts=(396, 392), mist_fan_filter=408,
                                      v_rating_setting=420, firing_adjustment=424, platen_rolling_adjustment=428,
                                      white_color_alignment=432),
                           base_jobs=dict(platen=503, current=(504, 632), reserved=(636, 764)),
                           remaining=(768, 772, 776, 780),
                           live=dict(maintaining=768, digits=776, serial=796, climate=(808, 816, 824), length=832)),
}


def job(m, name_off, id_off, label):
    return {"name": m.text(name_off, 128, label), "job_id": m.counter(id_off)}


def cartridges(m, off):
    names = ["black", "yellow", "cyan", "magenta", "white12", "white34"]
    statuses = ["normal", "maintenance_solution_pouch", "filter_pouch", "error", "bulk_pouch_life_is_over"]
    capacities = ["pouch_200cc", "pouch_500cc", "pouch_700cc", "bulk_10l", "bulk_60l", "bottle_2l", "bottle_20l",
                  "pouch_350cc"]
    out = {}
    for i, name in enumerate(names):
        e = off + 20 * i
        exists, status, capacity = [1, 0, 2, 1, 7, 1][i], [0, 1, 2, 3, 4, 5][i], [0, 2, 4, 6, 7, 8][i]
        remain = 0x100000000 * i + 5000 + i
        m.u32(e, exists)
        m.u32(e + 4, status)
        m.u32(e + 8, capacity)
        m.b[e + 12:e + 20] = struct.pack(">Q", remain)
        out[name] = {"exists": exists != 0, "status": statuses[status] if status < 5 else "",
                     "capacity": capacities[capacity] if capacity < 8 else "", "remain": remain}
    return out


def climate(m, off):
    t, h = m.signed32(off), m.signed32(off + 4)
    return {"temperature": t, "humidity": h}


def document(layout_name, depth):
    L = LAYOUTS[layout_name]
    if depth == "realtime":
        length = L["remaining"][3] if "remaining" in L else L["base"]
    elif depth == "extended":
        length = L["ext"]["length"]
    elif depth == "base":
        length = L["base"]
    else:
        length = L["live"]["length"]
    m = Maker(length)
    d = m.doc
    common(m, layout_name, L["form"])
    for key, off in L["versions"].items():
        d[key] = m.version(off)
    for key, off in L["inks"].items():
        d[key] = m.ink(off)
    for key, offs in L["maint"].items():
        ck, tk = FORMS[key]
        obj = {}
        if ck and tk:
            obj[ck] = m.counter(offs[0])
            obj[tk] = m.time(offs[1])
        elif ck:
            obj[ck] = m.counter(offs)
        else:
            obj[tk] = m.time(offs)
        d[key] = obj
    if "base_jobs" in L:
        bj = L["base_jobs"]
        m.u8(bj["platen"], 0x8A)
        d["platen_status"] = {"line_feeding": True, "loading": False, "unloading": True,
                              "stopping_at_unload_position": True}
        d["current_job"] = job(m, *bj["current"], "current-" + layout_name)
        d["reserved_job"] = job(m, *bj["reserved"], "reserved-" + layout_name)
    if depth in ("extended", "live") and "ext" in L:
        e = L["ext"]
        m.u32(e["platen"], 0x15)
        d["platen_status"] = {"stopping": False, "operating": True, "line_feeding": False, "loading": True,
                              "unloading": False, "settling": True}
        d["current_job"] = job(m, *e["current"], "current-" + layout_name)
        d["reserved_job"] = job(m, *e["reserved"], "reserved-" + layout_name)
    if depth == "realtime" and "remaining" in L:
        r = L["remaining"]
        d["white_ink_circulation_time_until_next_run"] = m.signed32(r[0])
        d["long_time_maintenance_time_remaining"] = m.signed32(r[1])
        d["printing_time_remaining"] = m.signed32(r[2])
    if depth == "live":
        lv = L["live"]
        m.b[lv["maintaining"]:lv["maintaining"] + 8] = struct.pack(">Q", 0x000000010000002D)
        d["maintaining_status"] = {"under_maintenance": True, "auto_cleaning": True, "white_ink_circulation": False,
                                   "white_tank_agitation": True, "closure_cleaning": True, "subtank_refill": False,
                                   "white_ink_refill": True}
        if "cartridges" in lv:
            d["ink_cartridge_status"] = cartridges(m, lv["cartridges"])
        d["digits_18_code"] = m.text(lv["digits"], 20, "12345678901234567" + str(len(layout_name) % 10))
        d["serial_number"] = m.text(lv["serial"], 12, "SN-" + layout_name[:8].upper())
        if "temperature" in lv:
            d["temperature"] = m.signed32(lv["temperature"])
            d["humidity"] = m.signed32(lv["humidity"])
        else:
            for key, off in zip(["outside", "right_side", "left_side"], lv["climate"]):
                d[key] = climate(m, off)
    return bytes(m.b), d


DOCUMENTS = [
    ("standard_realtime", "standard", "realtime"),
    ("standard_extended", "standard", "extended"),
    ("standard_live", "standard", "live"),
    ("qvr800_realtime", "qvr800", "realtime"),
    ("qvr800_extended", "qvr800", "extended"),
    ("qvr800_live", "qvr800", "live"),
    ("qvr5_realtime", "qvr5", "realtime"),
    ("qvr5_live", "qvr5", "live"),
    ("qvr5sp_realtime", "qvr5sp", "realtime"),
    ("qvr5sp_live", "qvr5sp", "live"),
    ("qvr5sp_enhance_realtime", "qvr5sp_enhance", "realtime"),
    ("qvr5sp_enhance_base", "qvr5sp_enhance", "base"),
    ("qvr5sp_enhance_live", "qvr5sp_enhance", "live"),
]

if __name__ == "__main__":
    for name, layout, depth in DOCUMENTS:
        block, doc = document(layout, depth)
        with open(name + ".bin", "wb") as f:
            f.write(block)
        with open(name + ".json", "w", encoding="utf-8") as f:
            f.write(json.dumps(doc, sort_keys=True, separators=(",", ":"), ensure_ascii=False))
