#!/usr/bin/env python3
"""Writes the seed corpora fuzz/corpus/<target>/ from the tests' fixtures: the recorded psftp
sessions, the table rows of the reply, listing and address tests, and small hand-made files of
each format. Run again when the fixtures change; the corpora are checked in."""
import ast, hashlib, os, re, shutil, struct, subprocess, sys, tempfile, zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")


def tests(path):
    with open(os.path.join(ROOT, "tests", path), encoding="utf-8") as f:
        return f.read()


def string_literals(text):
    """The C++ string literals of a test source (plain ones, as Python reads them)."""
    found = []
    for m in re.finditer(r'"((?:[^"\\\n]|\\.)*)"', text):
        try:
            found.append(ast.literal_eval('"' + m.group(1) + '"'))
        except (ValueError, SyntaxError):
            pass
    return found


def save(target, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, hashlib.sha1(data).hexdigest()[:16]), "wb") as f:
        f.write(data)


def unescape(text):
    return re.sub(r"\\(x[0-9a-fA-F]{2}|n|r|\\)", lambda m: {"n": "\n", "r": "\r", "\\": "\\"}.get(
        m.group(1), chr(int(m.group(1)[1:], 16)) if m.group(1)[0] == "x" else m.group(1)), text)


STATES = {"put": 20, "reput": 20, "mkdir": 30, "cd": 35, "dir": 40, "ls": 40, "ren": 50, "mv": 50}


def psftp():
    folder = os.path.join(ROOT, "tests", "core", "transfer", "fixtures", "psftp")
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".events"):
            continue
        lines = ["@1"]
        pending = ""
        for event in open(os.path.join(folder, name), encoding="utf-8"):
            event = event.rstrip("\n")
            if event.startswith("read "):
                pending += unescape(event[5:])
                *complete, pending = pending.split("\n")
                lines += complete
                if pending:
                    lines.append("~" + pending)
            elif event.startswith("send "):
                verb = unescape(event[5:]).split(" ")[0].strip()
                if verb in ("y", "n", ""):
                    lines.append("@7")
                elif verb in STATES:
                    lines.append("@%d" % STATES[verb])
            elif event == "close":
                lines.append("!")
        save("fuzz_psftp", "\n".join(lines) + "\n")


def ftp():
    replies = [s for s in string_literals(tests("core/transfer/FtpRepliesTest.cpp")) if re.match(r"^\d{3}", s)]
    # LIST and MLSD lines of the listing tests.
    listing = [s for s in string_literals(tests("core/transfer/FtpListParserTest.cpp")) if len(s) > 20 or "=" in s]
    for line in replies + listing:
        save("fuzz_ftp_replies", line)
    save("fuzz_ftp_replies", "211-Features:\r\n MDTM\r\n REST STREAM\r\n SIZE\r\n UTF8\r\n211 End\r\n")
    save("fuzz_ftp_replies", "\n".join(listing) + "\n")
    session = ("220 Welcome\r\n331 Password\r\n230 Logged in\r\n211-Features:\r\n SIZE\r\n REST STREAM\r\n UTF8\r\n"
               "211 End\r\n200 UTF8 on\r\n250 Changed\r\n257 Created\r\n200 Type I\r\n213 1234\r\n350 Restart\r\n"
               "350 Restart\r\n350 Ready\r\n250 Renamed\r\n200 NOOP\r\n")
    save("fuzz_ftp_session", session)
    save("fuzz_ftp_session", "220-Multi\r\n220-line\r\n220 greeting\r\n530 Login incorrect\r\n")
    save("fuzz_ftp_session", "220 Hi\r\n331 Pw\r\n230 In\r\n500 FEAT unknown\r\n550 No dir\r\n")


def form():
    for expression, group, page in [
        (r'<a href="(.*?)">', 1, '<html><a href="http://127.0.0.1/f/a.png">a.png</a></html>'),
        (r"^URL: (\S+)$", 1, "OK\r\nURL: https://example.test/x.jpg\r\n"),
        (r"(http://[^ ]+)\s+(thumb=(\S+))?", 3, "http://h/f.png thumb=http://h/t.png"),
        (r"(?<id>[0-9]+)", 0, "id 42 " * 10),
    ]:
        save("fuzz_form_answer", "%s\n%c\n%s" % (expression, chr(group + 1), page))


def comma_and_command_line():
    for text in ['a,b,c', '"a b","c,d","e""f"', ' a , ,b,', '""', '"unterminated', 'jpg,txt,"my dir"',
                 'MAX_FILE_SIZE=1000,"comment=a, b ""c""",']:
        save("fuzz_comma_text", text)
    for args in [[":1::", "/tmp/a.txt"], ["-shortcut", ":3:?_ask:", "/x"], [":0:Photos/2007:", "a", "b"],
                 ["--help"], ["./--version", "--version"], [":12:dir:more:", "-f"]]:
        save("fuzz_command_line", "\0".join(args))


def config():
    settings = ("<Settings><Log>True</Log><Overwrite>2</Overwrite><ASCIIExt>txt,html,\"a b\"</ASCIIExt>"
                "<ThumbQuality>85</ThumbQuality><DefaultServer>2</DefaultServer><Language>de</Language></Settings>")
    servers = ('<Servers><Server Protocol="0" Description="A ftp" Hostname="ftp.test" Port="2121" UseTLS="3" '
               'UsePassiveMode="False" ProxyType="4" ProxyHost="p" ProxyPort="3128" Username="u" Password="p" '
               'URLMask="http://$host/~$user$dir$file" DefaultDir="/pub" RootDir="/" AutoSort="jpg=img,txt=doc">'
               '<Folders><Folder Name="Photos"><Folder Name="2007"><Folder Name="Summer"/></Folder></Folder>'
               '<Folder Name="a/b"/><x><Folder Name="looked through"/></x></Folders></Server>'
               '<Server Protocol="1" Description="B sftp" Hostname="sftp.test" Port="22" KeyFile="/k.ppk" '
               'U="q83kqCHb" P="qJv0"/>'
               '<Server Type="2" Description="C form" ActionURL="http://127.0.0.1/up?x=1" FormFieldFile="file" '
               'AdditionalFormFields="MAX_FILE_SIZE=1000,&quot;c=a, b&quot;" FileURLRegex="&lt;a href=&quot;(.*?)&quot;&gt;" '
               'FileURLMatchPos="1"/><Server Deleted="True" U="x" P="y"/></Servers>')
    documents = [
        '<?xml version="1.0" encoding="UTF-8"?>\n<Cobaltern Version="1.2">' + settings + servers + "</Cobaltern>\n",
        "<Cobaltern><Settings><PassHash>900150983cd24fb0d6963f7d28e17f72</PassHash></Settings>" + servers +
        "</Cobaltern>",
        "<Cobaltern><Servers><Server Description=\"deep\"><Folders>" + "<Folder Name=\"d\">" * 300 +
        "</Folder>" * 300 + "</Folders></Server></Servers></Cobaltern>",
    ]
    for document in documents:
        save("fuzz_config", document)
        # The same servers as an export file, as an import reads them.
        save("fuzz_import", document.replace("<Cobaltern", "<CobalternExport").replace("</Cobaltern>",
                                                                                        "</CobalternExport>"))
    save("fuzz_import", "<CobalternExport/>")


def update_answers():
    for answer in [
        "Status=1,Version=1.3,Setup=https://updates.test/cobaltern.deb,SHA256=" + "ab" * 32 +
        ',"Announcement=Hello <b>you</b>",AnnouncementID=7',
        'Status=0,Version=1.2,"Announcement=Read this, please",AnnouncementID=7,AnnouncementLinkText=More,'
        "AnnouncementLinkURL=https://example.org/news",
        "Status=1,Version=1 2 beta,Priority=low,Setup=http://updates.test/x.run,SHA256=AB",
        'AnnouncementID=7,Status=0,SHA256=AB\n"AnnouncementLinkText=More news",AnnouncementLinkURL=https://x.test/',
        "Status=eins,Version=../../etc/passwd,Setup=https://u.test/a/b.tar.gz",
        "Status=1,Version=1.3,Priority=high,Setup=https://u.test/setup,SHA256=" + "0" * 64,
    ]:
        save("fuzz_update_answer", answer)


def catalogue():
    with tempfile.TemporaryDirectory() as tmp:
        po = os.path.join(tmp, "x.po")
        with open(po, "w", encoding="utf-8") as f:
            f.write('msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n'
                    '"Last-Translator: Jana Beispiel <jana@example.org>\\n"\n\n'
                    'msgid "&File"\nmsgstr "&Datei"\n\nmsgid "Upload"\nmsgstr "Hochladen"\n')
        for extra in ([], ["--no-hash"], ["--endianness=big"]):
            mo = os.path.join(tmp, "x.mo")
            subprocess.run(["msgfmt"] + extra + ["-o", mo, po], check=True)
            save("fuzz_catalogue", open(mo, "rb").read())


def png(width, height, colour_type, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(b"\0" + r for r in rows))) + chunk(b"IEND", b""))


def bmp(width, height, bits, top_down=False):
    stride = (width * bits // 8 + 3) & ~3
    pixels = bytes((x * 40 + y * 7) & 255 for y in range(height) for x in range(stride))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits, 0, len(pixels), 2835,
                       2835, 0, 0)
    return header + info + pixels


def pictures():
    save("fuzz_png", png(6, 4, 2, [bytes(range(18))] * 4))
    save("fuzz_png", png(5, 3, 6, [bytes(range(20))] * 3))
    save("fuzz_png", png(4, 4, 0, [bytes([0, 80, 160, 240])] * 4))
    save("fuzz_bmp", bmp(7, 5, 24))
    save("fuzz_bmp", bmp(4, 3, 32, top_down=True))
    convert = shutil.which("convert-im6.q16") or "/usr/bin/convert-im6.q16"
    with tempfile.TemporaryDirectory() as tmp:
        for options in (["-quality", "50"], ["-colorspace", "CMYK"], ["-interlace", "JPEG"], ["-colorspace", "Gray"]):
            out = os.path.join(tmp, "x.jpg")
            subprocess.run([convert, "-size", "12x8", "gradient:red-blue"] + options + [out], check=True)
            save("fuzz_jpeg", open(out, "rb").read())


if __name__ == "__main__":
    shutil.rmtree(CORPUS, ignore_errors=True)
    psftp(); ftp(); form(); comma_and_command_line(); config(); update_answers(); catalogue(); pictures()
    for target in sorted(os.listdir(CORPUS)):
        print(target, len(os.listdir(os.path.join(CORPUS, target))))
