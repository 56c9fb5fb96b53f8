// qasm SOURCE -o OUT.qsc: assembles a script source into a compiled script.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tools/qasm/assembler.h"

namespace {

// Printed by Help alone; a bad command line gets a one-line pointer to --help instead.
constexpr const char* kUsage = "usage: qasm SOURCE -o OUT.qsc\n";

// A bad command line is one line on standard error and status 2.
int BadCommandLine(const std::string& why) {
    // Takes the reason without prefix or newline, and returns the status so that main can report
    // and leave in one return statement.
    std::cerr << "qasm: " << why << " (qasm --help tells the usage)\n";
    return 2;
}

// Goes to standard output with status 0, since help that was asked for is a result and not an
// error. The command list is kept by hand, so a change to the language needs a matching edit here.
int Help() {
    std::cout << kUsage
              << "Assembles a script source into a compiled script; errors are FILE:LINE:COLUMN: message.\n"
                 "The language is described in docs/script.md.\n"
                 "\n"
                 "directives: dataid N | global TYPE name[, name...] | global CODE |\n"
                 "            section NAME | local TYPE name[, name...] | extern NAME[, NAME...]\n"
                 "  TYPE: flg int flo str layer image text sound, or a type code\n"
                 "labels:     name:   (targets count from the section's code start)\n"
                 "commands:   quit | return | set V (=|+=|-=|*=|/=|%=|#MODE) EXPR |\n"
                 "            prop V [as layer|text|sound], NAME = VALUE, #CODE = VALUE, ... |\n"
                 "            goto L | call NAME[(EXPR, &V, ...)] | change NAME |\n"
                 "            if EXPR, LTRUE, LFALSE | switch EXPR, L0, L1, ... |\n"
                 "            wait EXPR | waitnoskip EXPR | choice R, V1, V2, ... |\n"
                 "            cleartext [V] | effect TYPE, MS, [LAYERS], [IMAGES] |\n"
                 "            load V, PATH | create V, W, H | msgwindow LAYER, TEXT |\n"
                 "            text V, EXPR | textadd V, EXPR | play V | stop V | pause V |\n"
                 "            movie PATH | screenshot PATH | grab V, W, H | loadgame PATH |\n"
                 "            savegame PATH | datetime V | openpack PATH |\n"
                 "            datasave PATH, V... | dataload PATH, V... |\n"
                 "            raw BYTE b:N w:N d:N f:X ref:V target:L \"bytes\" ...\n"
                 "variables:  a name, none, or @N for a raw reference\n"
                 "layer props: clickable visible x y z width height angle image color alpha\n"
                 "             hovercolor hoveralpha label\n"
                 "text props:  font size color alpha edge edgecolor edgealpha align spacex\n"
                 "             spacey speed\n"
                 "sound props: loop pan volume effect\n";
    return 0;
}

}  // namespace

// Reads the arguments left to right, loads the whole source into memory and hands it to
// AssembleToFile. The status is 0 on success, 1 when reading, assembling or writing fails, and 2
// for a bad command line.
int main(int argc, char** argv) {
    std::string source, out;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Answered as soon as it is reached, so later arguments go unchecked, while a bad argument
        // before it still ends with status 2.
        if (a == "--help" || a == "-h") return Help();
        if (a == "--version") {
            std::cout << "qasm " << QIR_VERSION << "\n";
            return 0;
        }
        if (a == "-o") {
            if (i + 1 >= argc) return BadCommandLine("-o needs a file name");
            // Takes the next argument whatever it looks like, even one with a leading dash, and
            // steps i past it so it is not read as the source. A repeated -o replaces the earlier
            // name.
            out = argv[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            return BadCommandLine("unknown option '" + a + "'");
        } else if (source.empty()) {
            // A lone "-" also lands here and is an ordinary file name, not standard input.
            source = a;
        } else {
            return BadCommandLine("more than one source given");
        }
    }
    // Checked after the loop because the source and -o may come in either order.
    if (source.empty()) return BadCommandLine("no source given");
    if (out.empty()) return BadCommandLine("no output given (-o OUT.qsc)");
    // Binary mode keeps the bytes unchanged, which the byte-counted error columns rely on.
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::cerr << "qasm: cannot read " << source << "\n";
        return 1;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        qasm::AssembleToFile(text, out);
    } catch (const qasm::Error& e) {
        // Error derives from std::runtime_error, so this handler must stay ahead of the general
        // one. With source a.txt and what() "3:7: message", it prints "a.txt:3:7: message".
        std::cerr << source << ":" << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        // Failures without a source position, such as an output file that cannot be written, carry
        // the program's name instead.
        std::cerr << "qasm: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
