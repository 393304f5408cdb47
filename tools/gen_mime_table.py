#!/usr/bin/env python3
"""Generates rookery/static/mime_table.cpp, the framework's table of file extensions
and media types.

Each extension takes, in this order of precedence:
  1. the type in FIXED below: the types the framework has always answered with,
     kept byte for byte even where they differ from today's registries (two of them
     are not valid media types at all; the registry refuses those at start-up);
  2. the first type that Debian's /etc/mime.types (package media-types) lists for it;
  3. the type in FALLBACK below, from the long-standing web server registries, for
     the extensions /etc/mime.types does not know.

The build never runs this script: the generated file is checked in. Run it again
after changing a table here, then review the diff:

    python3 tools/gen_mime_table.py [--mime-types /etc/mime.types] [--output PATH]
"""

import argparse
import os
import sys

EXTENSIONS = """
.3dm .3dmf .7z .a .aab .aam .aas .abc .ace .acgi .afl .ai .aif .aifc .aiff .aim .aip .alz
.ani .aos .aps .apk .arc .arj .art .asf .asm .asp .asx .au .avi .avs .bcpio .bin .bmp .boo
.book .boz .bsh .bz2 .bz .c++ .c .cab .cat .cc .ccad .cco .cdf .cer .cha .chat .chrt .class
.com .conf .cpio .cpp .cpt .crl .crt .crx .csh .css .csv .cxx .dar .dcr .deb .deepv .def
.der .dif .dir .divx .dl .dmg .doc .dot .dp .drw .dump .dv .dvi .dwf .dwg .dxf .dxr .el
.elc .eml .env .eps .es .etx .evy .exe .f77 .f90 .f .fdf .fif .fli .flo .flv .flx .fmf .for
.fpx .frl .funk .g3 .g .gif .gl .gsd .gsm .gsp .gss .gtar .gz .gzip .h .hdf .help .hgl .hh
.hlb .hlp .hpg .hpgl .hqx .hta .htc .htm .html .htmls .htt .htx .ice .ico .ics .icz .idc
.ief .iefs .iges .igs .ima .imap .inf .ins .ip .isu .it .iv .ivr .ivy .jam .jav .java .jcm
.jfif-tbnl .jfif .jnlp .jpe .jpeg .jpg .jps .js .json .jut .kar .karbon .kfo .flw .kml .kmz
.kon .kpr .kpt .ksp .kwd .kwt .ksh .la .lam .latex .lha .lhx .list .lma .log .lsp .lst .lsx
.ltx .lzh .lzx .m1v .m2a .m2v .m3u .m .man .manifest .map .mar .mbd .mc$ .mcd .mcf .mcp .me
.mht .mhtml .mid .midi .mif .mime .mjf .mjpg .mm .mme .mod .moov .mov .movie .mp2 .mp3 .mp4
.mpa .mpc .mpe .mpeg .mpg .mpga .mpp .mpt .mpv .mpx .mrc .ms .mv .my .mzz .nap .naplps .nc
.ncm .nif .niff .nix .nsc .nvd .o .oda .odb .odc .odf .odg .odi .odm .odp .ods .odt .oga
.ogg .ogv .omc .omcd .omcr .otc .otf .otg .oth .oti .otm .otp .ots .ott .p10 .p12 .p7a .p7c
.p7m .p7r .p7s .p .part .pas .pbm .pcl .pct .pcx .pdb .pdf .pfunk .pgm .pic .pict .pkg .pko
.pl .plx .pm4 .pm5 .pm .png .pnm .pot .pov .ppa .ppm .pps .ppt .ppz .pre .prt .ps .psd .pvu
.pwz .py .pyc .qcp .qd3 .qd3d .qif .qt .qtc .qti .qtif .ra .ram .rar .ras .rast .rexx .rf
.rgb .rm .rmi .rmm .rmp .rng .rnx .roff .rp .rpm .rt .rtf .rtx .rv .s .s3m .s7z .saveme
.sbk .scm .sdml .sdp .sdr .sea .set .sgm .sgml .sh .shar .shtml .sid .skd .skm .skp .skt
.sit .sitx .sl .smi .smil .snd .sol .spc .spl .spr .sprite .spx .src .ssi .ssm .sst .step
.stl .stp .sv4cpio .sv4crc .svf .svg .svr .swf .t .talk .tar .tbk .tcl .tcsh .tex .texi
.texinfo .text .tgz .tif .tiff .tr .tsi .tsp .tsv .turbot .txt .uil .uni .unis .unv .uri
.uris .ustar .uu .uue .vcd .vcf .vcard .vcs .vda .vdo .vew .viv .vivo .vmd .vmf .voc .vos
.vox .vqe .vqf .vql .vrml .vrt .vsd .vst .vsw .w60 .w61 .w6w .wav .wb1 .wbmp .web .wiz .wk1
.wmf .wml .wmlc .wmls .wmlsc .word .wp5 .wp6 .wp .wpd .wq1 .wri .wrl .wrz .wsc .wsrc .wtk
.x-png .xbm .xdr .xgz .xif .xl .xla .xlb .xlc .xld .xlk .xll .xlm .xls .xlt .xlv .xlw .xm
.xml .xmz .xpix .xpm .xsr .xwd .xyz .z .zip .zoo .zsh .docx .docm .dotx .dotm .xlsx .xlsm
.xltx .xltm .xlsb .xlam .pptx .pptm .ppsx .ppsm .potx .potm .ppam .sldx .sldm .thmx .onetoc
.onetoc2 .onetmp .onepkg .key .kth .nmbtemplate .numbers .pages .template .xpi .oex
.mustache
""".split()

FIXED = {}


def fix(extensions, media_type):
    for ext in extensions.split():
        FIXED[ext] = media_type


# Common web files.
fix(".html .htm .htmls .htx .acgi .mustache", "text/html")
fix(".css", "text/css")
fix(".js", "application/javascript")
fix(".json", "application/json")
fix(".xml", "text/xml")
fix(".txt .text .log .conf .list .lst .def .c++ .cxx .g .idc .mar .sdml", "text/plain")
fix(".csv", "text/csv")
fix(".png .x-png", "image/png")
fix(".gif", "image/gif")
fix(".jpg .jpeg .jpe .jfif .jfif-tbnl", "image/jpeg")
fix(".ico", "image/x-icon")
fix(".svg", "image/svg+xml")
fix(".bmp", "image/bmp")
fix(".pdf", "application/pdf")
fix(".zip", "application/zip")
fix(".mp4", "video/mp4")

# Types that differ from what the registries say today.
fix(".mp3", "audio/mpeg3")
fix(".gz", "application/x-compressed")
fix(".gzip", "application/x-gzip")
fix(".tgz", "application/gnutar")
fix(".mid .midi", "application/x-midi")
fix(".rtf", "text/richtext")
fix(".xl .xla .xlb .xlc .xld .xlk .xll .xlm .xls .xlt .xlv .xlw", "application/excel")
fix(".pot .pps .ppt .ppz", "application/mspowerpoint")
fix(".bin", "application/mac-binary")
fix(".com", "text/plain")
fix(".class", "application/java")
fix(".psd", "application/octet-stream")
fix(".rpm", "audio/x-pn-realaudio-plugin")
fix(".map", "application/x-navimap")
fix(".otf", "application/vnd.oasis.opendocument.formula-template")
fix(".key", "application/x-iwork-keynote-sffkey")
fix(".template", "application/x-iwork-pages-sfftemplate")
fix(".shar", "application/x-bsh")
fix(".asx", "application/x-mplayer2")

# Script types: "text/x-script" and the language, without a separator.
for ext, lang in [(".csh", "csh"), (".el", "elisp"), (".hlb", ""), (".ksh", "ksh"), (".lsp", "lisp"),
                (".pl", "perl"), (".pm", "perl-module"), (".py", "phyton"), (".rexx", "rexx"),
                (".scm", "scheme"), (".sh", "sh"), (".tcl", "tcl"), (".tcsh", "tcsh"), (".zsh", "zsh")]:
    FIXED[ext] = "text/x-script" + lang
fix(".pyc", "application/x-bytecodepython")

# Vendor types with "vnd" joined to the next word.
fix(".abc", "text/vndabc")
fix(".cat", "application/vndms-pkiseccat")
fix(".fdf", "application/vndfdf")
fix(".flx", "text/vndfmiflexstor")
fix(".fpx", "image/vndfpx")
fix(".hgl .hpg .hpgl", "application/vndhp-hpgl")
fix(".mjf", "audio/x-vndaudioexplosionmjuicemediafile")
fix(".mpp", "application/vndms-project")
fix(".mzz", "application/x-vndaudioexplosionmzz")
fix(".ncm", "application/vndnokiaconfiguration-message")
fix(".pcl", "application/vndhp-pcl")
fix(".pko", "application/vndms-pkipko")
fix(".ppa .pwz", "application/vndms-powerpoint")
fix(".qcp", "audio/vndqcelp")
fix(".rf", "image/vndrn-realflash")
fix(".rm", "application/vndrn-realmedia")
fix(".rnx", "application/vndrn-realplayer")
fix(".rp", "image/vndrn-realpix")
fix(".rt", "text/vndrn-realtext")
fix(".rv", "video/vndrn-realvideo")
fix(".sst", "application/vndms-pkicertstore")
fix(".svf", "image/vnddwg")
fix(".web", "application/vndxara")
fix(".xif", "image/vndxiff")
fix(".xpix", "application/x-vndls-xpix")

# Unusual top-level types.
fix(".3dm .3dmf .qd3 .qd3d", "x-world/x-3dmf")
fix(".vrt", "x-world/x-vrt")
fix(".ivr", "i-world/i-vrml")
fix(".xgz", "xgl/drawing")
fix(".xmz", "xgl/movie")
fix(".pvu", "paleovu/x-pv")
fix(".ice", "x-conference/x-cooltalk")
fix(".wmf", "windows/metafile")
fix(".pdb .xyz", "chemical/x-pdb")

# No valid media types: the registry refuses these two rows.
fix(".dwf", "drawing/x-dwf=(old)")
fix(".elc", "application/x-bytecodeelisp=(compiled=elisp)")

# Extensions that /etc/mime.types does not list.
FALLBACK = {
    ".aab": "application/x-authorware-bin",
    ".aam": "application/x-authorware-map",
    ".aas": "application/x-authorware-seg",
    ".ace": "application/x-ace-compressed",
    ".afl": "video/animaflex",
    ".aim": "application/x-aim",
    ".aip": "text/x-audiosoft-intra",
    ".alz": "application/x-alz-compressed",
    ".ani": "application/x-navi-animation",
    ".aos": "application/x-nokia-9000-communicator-add-on-software",
    ".aps": "application/mime",
    ".arc": "application/x-freearc",
    ".arj": "application/arj",
    ".asm": "text/x-asm",
    ".asp": "text/asp",
    ".avs": "video/avs-video",
    ".boz": "application/x-bzip2",
    ".bsh": "application/x-bsh",
    ".bz": "application/x-bzip",
    ".bz2": "application/x-bzip2",
    ".ccad": "application/clariscad",
    ".cco": "application/x-cocoa",
    ".cha": "application/x-chat",
    ".chat": "application/x-chat",
    ".crx": "application/x-chrome-extension",
    ".dar": "application/x-dar",
    ".deepv": "application/x-deepv",
    ".der": "application/x-x509-ca-cert",
    ".divx": "video/divx",
    ".drw": "application/drafting",
    ".dump": "application/octet-stream",
    ".env": "application/x-envoy",
    ".evy": "application/envoy",
    ".f": "text/x-fortran",
    ".f77": "text/x-fortran",
    ".f90": "text/x-fortran",
    ".fif": "image/fif",
    ".fmf": "video/x-atomic3d-feature",
    ".for": "text/x-fortran",
    ".frl": "application/freeloader",
    ".funk": "audio/make",
    ".g3": "image/g3fax",
    ".gsd": "audio/x-gsm",
    ".gsp": "application/x-gsp",
    ".gss": "application/x-gss",
    ".help": "application/x-helpfile",
    ".hlp": "application/hlp",
    ".htt": "text/webviewhtml",
    ".icz": "text/calendar",
    ".iefs": "image/ief",
    ".ima": "application/x-ima",
    ".imap": "application/x-httpd-imap",
    ".inf": "application/inf",
    ".ip": "application/x-ip2",
    ".isu": "video/x-isvideo",
    ".it": "audio/it",
    ".iv": "application/x-inventor",
    ".ivy": "application/x-livescreen",
    ".jav": "text/x-java-source",
    ".jcm": "application/x-java-commerce",
    ".jps": "image/x-jps",
    ".jut": "image/jutvision",
    ".kar": "audio/midi",
    ".kth": "application/x-iwork-keynote-sffkth",
    ".la": "audio/nspaudio",
    ".lam": "audio/x-liveaudio",
    ".lhx": "application/octet-stream",
    ".lma": "audio/nspaudio",
    ".m2a": "audio/mpeg",
    ".mbd": "application/mbedlet",
    ".mc$": "application/x-magic-cap-package-1.0",
    ".mcf": "image/vasa",
    ".mcp": "application/netmc",
    ".mht": "message/rfc822",
    ".mhtml": "message/rfc822",
    ".mime": "message/rfc822",
    ".mjpg": "video/x-motion-jpeg",
    ".mme": "application/base64",
    ".moov": "video/quicktime",
    ".mpa": "audio/mpeg",
    ".mpx": "application/x-project",
    ".mv": "video/x-sgi-movie",
    ".my": "audio/make",
    ".nap": "image/naplps",
    ".naplps": "image/naplps",
    ".nif": "image/x-niff",
    ".niff": "image/x-niff",
    ".nix": "application/x-mix-transfer",
    ".nmbtemplate": "application/x-iwork-numbers-sfftemplate",
    ".nsc": "application/x-conference",
    ".nvd": "application/x-navidoc",
    ".oex": "application/x-opera-extension",
    ".omc": "application/x-omc",
    ".omcd": "application/x-omcdatamaker",
    ".omcr": "application/x-omcregerator",
    ".onetoc": "application/onenote",
    ".otm": "application/vnd.oasis.opendocument.text-master",
    ".p7a": "application/x-pkcs7-signature",
    ".part": "application/pro_eng",
    ".pct": "image/x-pict",
    ".pfunk": "audio/make",
    ".pic": "image/pict",
    ".pict": "image/pict",
    ".plx": "application/x-pixclscript",
    ".pm4": "application/x-pagemaker",
    ".pm5": "application/x-pagemaker",
    ".pov": "model/x-pov",
    ".qif": "image/x-quicktime",
    ".qtc": "video/x-qtc",
    ".qti": "image/x-quicktime",
    ".qtif": "image/x-quicktime",
    ".rast": "image/cmu-raster",
    ".rmi": "audio/mid",
    ".rmm": "audio/x-pn-realaudio",
    ".rmp": "audio/x-pn-realaudio",
    ".rng": "application/ringing-tones",
    ".rtx": "text/richtext",
    ".s": "text/x-asm",
    ".s3m": "audio/s3m",
    ".s7z": "application/x-7z-compressed",
    ".saveme": "application/octet-stream",
    ".sbk": "application/x-tbook",
    ".sdr": "application/sounder",
    ".sea": "application/sea",
    ".set": "application/set",
    ".sol": "application/solids",
    ".spr": "application/x-sprite",
    ".sprite": "application/x-sprite",
    ".ssi": "text/x-server-parsed-html",
    ".ssm": "application/streamingmedia",
    ".svr": "application/x-world",
    ".talk": "text/x-speech",
    ".tbk": "application/toolbook",
    ".tsi": "audio/tsp-audio",
    ".turbot": "image/florian",
    ".uil": "text/x-uil",
    ".uni": "text/uri-list",
    ".unis": "text/uri-list",
    ".unv": "application/i-deas",
    ".uu": "application/octet-stream",
    ".uue": "text/x-uuencode",
    ".vda": "application/vda",
    ".vdo": "video/vdo",
    ".vivo": "video/vivo",
    ".vmf": "application/vocaltec-media-file",
    ".voc": "audio/voc",
    ".vos": "video/vosaic",
    ".vox": "audio/voxware",
    ".vqe": "audio/x-twinvq-plugin",
    ".vqf": "audio/x-twinvq",
    ".vql": "audio/x-twinvq-plugin",
    ".w60": "application/wordperfect6.0",
    ".w61": "application/wordperfect6.1",
    ".w6w": "application/msword",
    ".wb1": "application/x-qpro",
    ".wiz": "application/msword",
    ".word": "application/msword",
    ".wp": "application/wordperfect",
    ".wp5": "application/wordperfect",
    ".wp6": "application/wordperfect",
    ".wq1": "application/x-lotus",
    ".wri": "application/mswrite",
    ".wrz": "model/vrml",
    ".wsrc": "application/x-wais-source",
    ".wtk": "application/x-wintalk",
    ".xdr": "video/x-amt-demorun",
    ".xm": "audio/xm",
    ".xsr": "video/x-amt-showrun",
    ".z": "application/x-compress",
    ".zoo": "application/octet-stream",
}


def read_mime_types(path):
    """Maps each extension (with its point, lower case) to the first type listing it."""
    types = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].split()
            if len(line) < 2:
                continue
            for ext in line[1:]:
                types.setdefault("." + ext.lower(), line[0])
    return types


def cpp_string(text):
    if any(c in text for c in '"\\') or not text.isprintable() or not text.isascii():
        raise SystemExit(f"gen_mime_table: unexpected character in {text!r}")
    return '"' + text + '"'


def build_table(system_types):
    if len(EXTENSIONS) != 538 or len(set(EXTENSIONS)) != len(EXTENSIONS):
        raise SystemExit("gen_mime_table: the extension list must hold 538 distinct entries")
    stray = sorted(set(FIXED) - set(EXTENSIONS))
    if stray:
        raise SystemExit(f"gen_mime_table: fixed types for unknown extensions: {stray}")
    table, from_fallback, unknown = [], [], []
    for ext in EXTENSIONS:
        if ext in FIXED:
            media_type = FIXED[ext]
        elif ext in system_types:
            media_type = system_types[ext]
        elif ext in FALLBACK:
            media_type = FALLBACK[ext]
            from_fallback.append(ext)
        else:
            unknown.append(ext)
            continue
        table.append((ext, media_type))
    if unknown:
        raise SystemExit(f"gen_mime_table: no type for {' '.join(unknown)}")
    return table, from_fallback


def render(table, source):
    out = [
        "// Generated by tools/gen_mime_table.py from " + source + "; do not edit.",
        "// Change the tables in the script and run it again.",
        '#include "rookery/static/mime_table.hpp"',
        "",
        "#include <array>",
        "",
        "namespace rookery::static_files {",
        "",
        "namespace {",
        "",
        f"constexpr std::array<MimeTableEntry, {len(table)}> entries{{{{",
    ]
    out += [f"    {{{cpp_string(ext)}, {cpp_string(t)}}}," for ext, t in table]
    out += [
        "}};",
        "",
        "}  // namespace",
        "",
        "std::span<const MimeTableEntry> mime_table() { return entries; }",
        "",
        "}  // namespace rookery::static_files",
        "",
    ]
    return "\n".join(out)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--mime-types", default="/etc/mime.types")
    parser.add_argument("--output", default=os.path.join(root, "rookery/static/mime_table.cpp"))
    args = parser.parse_args()
    try:
        system_types = read_mime_types(args.mime_types)
    except OSError as e:
        raise SystemExit(f"gen_mime_table: {args.mime_types}: {e.strerror} "
                         "(Debian: apt-get install media-types)")
    table, from_fallback = build_table(system_types)
    unused = sorted(set(FALLBACK) - set(from_fallback))
    if unused:
        print("gen_mime_table: fallback entries now listed by " + args.mime_types + ": "
              + " ".join(unused), file=sys.stderr)
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(render(table, "/etc/mime.types"))
    print(f"gen_mime_table: {len(table)} entries written to {args.output} "
          f"({len(from_fallback)} from the fallback table)")


if __name__ == "__main__":
    main()
