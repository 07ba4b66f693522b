"""mutants.py: the mutants of one source: a C or C++ one generated from its token stream, the others by line.

The sources are laid out by clang-format, so a binary operator always has a blank on each side and a unary
one, a pointer or reference declarator and a template's angle brackets never do: that tells them apart
without a parser. Preprocessor lines and comments are never mutated, nor the strings of static_assert,
extern "C" and attributes. Each mutant is one change at one place; the operators below choose the places.
A mutant's id hashes its file, its line's text and its change, so that it holds while other lines move
and a changed line makes mutants that no verdict covers.
"""

import hashlib
import re
from dataclasses import dataclass

PUNCTUATORS = sorted(
    "<<= >>= -> ++ -- << >> <= >= == != && || += -= *= /= %= &= |= ^= :: ... "
    "{ } [ ] ( ) ; : , . ? ~ ! + - * / % ^ & | = < >".split(),
    key=len,
    reverse=True,
)
NUMBER = re.compile(r"(0[xX][0-9a-fA-F']+|[0-9][0-9']*)([uUlL]*)(?![.\w])")
IDENTIFIER = re.compile(r"[A-Za-z_]\w*")
KEYWORDS = {
    "return", "if", "while", "for", "switch", "case", "sizeof", "static_assert", "do", "else", "new",
    "delete", "throw", "catch", "decltype", "alignof", "noexcept", "defined", "operator", "using", "typedef",
}

RELATIONAL = {"<": ["<=", ">"], "<=": ["<", ">="], ">": [">=", "<"], ">=": [">", "<="],
              "==": ["!="], "!=": ["=="]}
LOGICAL = {"&&": ["||"], "||": ["&&"]}
ARITHMETIC = {"+": ["-"], "-": ["+"], "*": ["/"], "/": ["*"], "%": ["/"], "<<": [">>"], ">>": ["<<"],
              "&": ["|"], "|": ["&"], "^": ["|"], "+=": ["-="], "-=": ["+="], "*=": ["/="], "/=": ["*="],
              "|=": ["&="], "&=": ["|="], "<<=": [">>="], ">>=": ["<<="]}


@dataclass
class Token:
    kind: str  # ident, number, string, char, punct
    text: str
    start: int
    end: int
    line: int


@dataclass
class Mutant:
    file: str
    line: int
    operator: str  # which operator made it
    change: str  # what it does, for people: "'<' -> '<='"
    start: int
    end: int
    replacement: str
    platform: str  # "linux", "windows" or "both": where the changed code is compiled
    id: str = ""

    def apply(self, source):
        return source[: self.start] + self.replacement + source[self.end :]


def tokenize(source):
    tokens = []
    at, line, size = 0, 1, len(source)
    line_start = True
    while at < size:
        c = source[at]
        if c == "\n":
            line += 1
            at += 1
            line_start = True
            continue
        if c in " \t\r\f\v":
            at += 1
            continue
        if line_start and c == "#":  # a preprocessor line, continuations included
            while at < size and source[at] != "\n":
                if source[at] == "\\" and at + 1 < size and source[at + 1] == "\n":
                    line += 1
                    at += 1
                at += 1
            continue
        line_start = False
        if source.startswith("//", at):
            at = source.find("\n", at)
            at = size if at < 0 else at
            continue
        if source.startswith("/*", at):
            end = source.find("*/", at + 2)
            end = size if end < 0 else end + 2
            line += source.count("\n", at, end)
            at = end
            continue
        if c in "\"'" or (c == "R" and source.startswith('R"', at)):
            start = at
            if c == "R":
                close = ")" + source[at + 2 : source.index("(", at)] + '"'
                at = source.index(close, at) + len(close)
            else:
                at += 1
                while source[at] != c:
                    at += 2 if source[at] == "\\" else 1
                at += 1
            tokens.append(Token("string" if c != "'" else "char", source[start:at], start, at, line))
            line += source.count("\n", start, at)
            continue
        number = NUMBER.match(source, at) if c.isdigit() else None
        if c.isdigit():
            match = re.compile(r"[0-9][\w.']*([eEpP][+-][\w.]*)?").match(source, at)
            text = match.group(0)
            kind = "number" if number is not None and number.end() == match.end() else "float"
            tokens.append(Token(kind, text, at, match.end(), line))
            at = match.end()
            continue
        ident = IDENTIFIER.match(source, at)
        if ident:
            tokens.append(Token("ident", ident.group(0), at, ident.end(), line))
            at = ident.end()
            continue
        for punct in PUNCTUATORS:
            if source.startswith(punct, at):
                tokens.append(Token("punct", punct, at, at + len(punct), line))
                at += len(punct)
                break
        else:
            at += 1
    return tokens


def platforms_by_line(source):
    """Where each line is compiled: under `#if defined(_WIN32)` and its `#else`, else both."""
    stack, result = [], {}
    for number, text in enumerate(source.split("\n"), start=1):
        directive = text.strip()
        windows_test = re.match(r"#\s*(if|ifdef|ifndef|elif)\b(.*)", directive)
        if windows_test and windows_test.group(1) != "elif":
            kind, rest = windows_test.groups()
            if "_WIN32" in rest and "&&" not in rest and "||" not in rest:
                negated = kind == "ifndef" or "!" in rest
                stack.append("linux" if negated else "windows")
            else:
                stack.append(None)
        elif re.match(r"#\s*else\b", directive) and stack:
            flip = {"linux": "windows", "windows": "linux", None: None}
            stack[-1] = flip[stack[-1]]
        elif re.match(r"#\s*endif\b", directive) and stack:
            stack.pop()
        inside = [p for p in stack if p is not None]
        result[number] = inside[-1] if inside else "both"
    return result


def spaced(source, token):
    """A binary operator as clang-format writes it: a blank on each side."""
    return source[token.start - 1 : token.start] in (" ", "\n") and source[token.end : token.end + 1] in (" ", "\n")


def matching(tokens, index):
    """The index of the bracket that closes tokens[index]."""
    opening = tokens[index].text
    closing = {"(": ")", "[": "]", "{": "}"}[opening]
    depth = 0
    for at in range(index, len(tokens)):
        if tokens[at].text == opening:
            depth += 1
        elif tokens[at].text == closing:
            depth -= 1
            if depth == 0:
                return at
    return None


def shifted(text, suffix, delta):
    value = int(text.replace("'", ""), 0)
    if value + delta < 0:
        return None
    if text[:2] in ("0x", "0X"):
        digits = format(value + delta, "X" if any(ch in "ABCDEF" for ch in text) else "x")
        return text[:2] + digits + suffix
    if text != "0" and text.startswith("0"):
        return None  # octal: left alone
    return str(value + delta) + suffix


ASSIGNMENT = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="}
UNMUTATED_STRINGS = {"static_assert", "extern", "_Pragma", "asm", "__attribute__", "deprecated", "nodiscard"}


def shown(text, room=24):
    """A token as a change names it: one line, and short."""
    text = " ".join(text.split())
    return text if len(text) <= room else text[: room - 3] + "..."


def nesting(tokens):
    """For each token, the open brackets around it: a list of (bracket, the token before it)."""
    stack, result = [], []
    for index, token in enumerate(tokens):
        result.append(list(stack))
        if token.text in ("(", "[", "{"):
            stack.append((token.text, tokens[index - 1].text if index else ""))
        elif token.text in (")", "]", "}") and stack:
            stack.pop()
    return result


def chain_start(tokens, index):
    """The first token of the qualified name that ends at tokens[index] (a::b::c)."""
    while index >= 2 and tokens[index - 1].text == "::" and tokens[index - 2].kind == "ident":
        index -= 2
    return index


def declares(tokens, index):
    """Whether the name that starts at tokens[index] is being declared: a type or a declarator before it."""
    if index == 0:
        return False
    before = tokens[index - 1]
    if before.kind == "ident":
        return before.text not in KEYWORDS
    if before.text in ("*", "&", "&&") and index > 1:
        return tokens[index - 2].kind == "ident" and tokens[index - 2].text not in KEYWORDS
    return before.text in (">", "~")


def arguments(tokens, opening, closing):
    """The top-level arguments between two brackets, each as (first, last) token indexes."""
    parts, first, depth = [], opening + 1, 0
    for at in range(opening + 1, closing):
        text = tokens[at].text
        if text in ("(", "[", "{"):
            depth += 1
        elif text in (")", "]", "}"):
            depth -= 1
        elif text == "," and depth == 0:
            parts.append((first, at - 1))
            first = at + 1
    if first <= closing - 1:
        parts.append((first, closing - 1))
    return parts


def statement_end(tokens, index):
    """The ';' that ends the statement starting at tokens[index], None where a bracket closes first."""
    depth = 0
    for at in range(index, len(tokens)):
        text = tokens[at].text
        if text in ("(", "[", "{"):
            depth += 1
        elif text in (")", "]", "}"):
            depth -= 1
            if depth < 0:
                return None
        elif text == ";" and depth == 0:
            return at
    return None


def assigned_target(tokens, first, last):
    """Whether tokens[first..last] name an object (x, *p, a.b, p->q[i]) rather than declare one."""
    at = first
    while at <= last and tokens[at].text == "*":
        at += 1
    if at > last or tokens[at].kind != "ident" or tokens[at].text in KEYWORDS:
        return False
    at += 1
    while at <= last:
        if tokens[at].text in (".", "->", "::") and at + 1 <= last and tokens[at + 1].kind == "ident":
            at += 2
        elif tokens[at].text == "[":
            close = matching(tokens, at)
            if close is None or close > last:
                return False
            at = close + 1
        else:
            return False
    return True


def literal_changes(token):
    """A string emptied (or an empty one given a character); a character literal moved to another."""
    if token.kind == "string":
        if token.text in ('""', 'R"()"'):
            return [('"" -> "x"', '"x"')]
        return [(f"{shown(token.text)} -> \"\"", '""')]
    body = token.text[1:-1]
    if len(body) == 1 and body not in "\\'" and 32 <= ord(body) < 126:
        other = chr(ord(body) + 1)
        other = "\\" + other if other in "\\'" else other
        return [(f"{token.text} -> '{other}'", f"'{other}'")]
    other = "'\\x01'" if body in ("\\0", "\\x00") else "'\\0'"
    return [(f"{token.text} -> {other}", other)]


def float_changes(text):
    number = re.fullmatch(r"([0-9.]+(?:[eE][+-]?[0-9]+)?)([fFlL]?)", text)
    if number is None:
        return []
    value, suffix = float(number.group(1)), number.group(2)
    changes = [(f"{text} -> -{text}", f"(-{text})")]
    if value != 0:
        changes.append((f"{text} -> 0.0", "0.0" + suffix))
    return changes


def integer_changes(text):
    """Further than one away: to zero, doubled, negated."""
    number = NUMBER.fullmatch(text)
    if number is None:
        return []
    digits, suffix = number.groups()
    if digits != "0" and digits.startswith("0") and digits[:2] not in ("0x", "0X"):
        return []  # octal: left alone
    value = int(digits.replace("'", ""), 0)
    changes = []
    if value > 1:
        changes.append((f"{text} -> 0", "0" + suffix))
        doubled = (digits[:2] + format(2 * value, "X" if any(c in "ABCDEF" for c in digits) else "x")
                   if digits[:2] in ("0x", "0X") else str(2 * value))
        changes.append((f"{text} -> {doubled + suffix}", doubled + suffix))
    if value > 0:
        changes.append((f"{text} -> -{text}", f"(-{text})"))
    return changes


def later_operators(source, tokens, add, statement_start):
    """Literals of every kind, constants moved far, a call's arguments swapped or dropped, an assignment,
    return, break or continue deleted, a used call's result replaced by a value-initialised one, and the
    branches of ?: swapped."""
    around = nesting(tokens)
    for index, token in enumerate(tokens):
        text = token.text
        before = tokens[index - 1] if index > 0 else None
        enclosing = around[index][-1][1] if around[index] else ""
        in_brackets = any(bracket in ("(", "[") for bracket, _ in around[index])
        # Negating the right side of a binary + or - is the swap of the operator, made already.
        added_or_taken = before is not None and before.text in ("+", "-") and spaced(source, before)
        if token.kind in ("string", "char") and enclosing not in UNMUTATED_STRINGS and not (
                before is not None and before.text in UNMUTATED_STRINGS):
            for change, replacement in literal_changes(token):
                add("literal", change, index, index, replacement)
        if token.kind == "number" and not (before is not None and before.text == "[" and index > 2
                                           and tokens[index - 2].kind == "ident" and tokens[index - 3].kind == "ident"):
            for change, replacement in integer_changes(text):
                if not (change.endswith(f"-{text}") and added_or_taken):
                    add("constant", change, index, index, replacement)
        if token.kind == "float":
            for change, replacement in float_changes(text):
                if not (change.endswith(f"-{text}") and added_or_taken):
                    add("constant", change, index, index, replacement)
        if (index - 1) in statement_start and not in_brackets:
            end = statement_end(tokens, index)
            if text in ("return", "break", "continue") and end is not None:
                add("statement", f"{text} deleted", index, end, ";")
            elif (token.kind == "ident" or text == "*") and end is not None:
                operator = next((at for at in range(index, end) if tokens[at].text in ASSIGNMENT
                                 and spaced(source, tokens[at])), None)
                if operator is not None and assigned_target(tokens, index, operator - 1):
                    add("statement", f"assignment to {shown(source[token.start:tokens[operator - 1].end])} deleted",
                        index, end, ";")
        if token.kind == "ident" and text not in KEYWORDS and index + 1 < len(tokens) and tokens[index + 1].text == "(" \
                and (before is None or before.text != "::"):
            first = chain_start(tokens, index)
            close = matching(tokens, index + 1)
            if close is None or declares(tokens, first) or text in UNMUTATED_STRINGS:
                continue
            name = source[tokens[first].start : token.end]
            if before is not None and before.text in (".", "->"):
                name = text
            parts = arguments(tokens, index + 1, close)
            for number, ((a0, a1), (b0, b1)) in enumerate(zip(parts, parts[1:]), start=1):
                left, right = source[tokens[a0].start : tokens[a1].end], source[tokens[b0].start : tokens[b1].end]
                if left != right:
                    add("argument", f"arguments {number} and {number + 1} of {name} swapped", a0, b1,
                        f"{right}, {left}")
            if parts:
                last = parts[-1]
                start = parts[-2][1] + 1 if len(parts) > 1 else last[0]
                add("argument", f"argument {len(parts)} of {name} dropped", start, last[1], "")
            preceding = tokens[first - 1] if first > 0 else None
            used = preceding is not None and (preceding.text in ("return", "(", ",") or (
                preceding.text in ASSIGNMENT and spaced(source, preceding)))
            after = tokens[close + 1].text if close + 1 < len(tokens) else ""
            condition = preceding is not None and preceding.text == "(" and first > 1 and \
                tokens[first - 2].text in ("if", "while", "switch", "for")
            if used and not condition and after in (";", ",", ")") and (preceding.text != "(" or after != ";"):
                add("call", f"result of {name} replaced by {{}}", first, close, "{}")
        if text == "?" and spaced(source, token):
            depth, colon = 0, None
            for at in range(index + 1, len(tokens)):
                t = tokens[at].text
                if t in ("(", "[", "{", "?"):
                    depth += 1
                elif t in (")", "]", "}") or (t == ":" and depth > 0 and tokens[at - 1].text != "?"
                                                and spaced(source, tokens[at]) and any(
                                                    tokens[k].text == "?" for k in range(index + 1, at))):
                    depth -= 1
                elif t == ":" and depth == 0 and spaced(source, tokens[at]):
                    colon = at
                    break
                if depth < 0:
                    break
            if colon is None:
                continue
            depth, end = 0, colon + 1
            while end < len(tokens):
                t = tokens[end].text
                if t in ("(", "[", "{"):
                    depth += 1
                elif t in (")", "]", "}"):
                    if depth == 0:
                        break
                    depth -= 1
                elif depth == 0 and t in (";", ","):
                    break
                end += 1
            if end > colon + 1 and colon > index + 1:
                yes = source[tokens[index + 1].start : tokens[colon - 1].end]
                no = source[tokens[colon + 1].start : tokens[end - 1].end]
                add("conditional", "?: branches swapped", index + 1, end - 1, f"{no} : {yes}")


def cpp_mutants(path, source):
    tokens = tokenize(source)
    platform = platforms_by_line(source)
    found = []

    def add(operator, change, first, last, replacement):
        found.append(Mutant(path, tokens[first].line, operator, change, tokens[first].start, tokens[last].end,
                            replacement, platform.get(tokens[first].line, "both")))

    statement_start = {-1}
    closing_of_header = set()
    for index, token in enumerate(tokens):
        if token.text in (";", "{", "}") or token.text == "else":
            statement_start.add(index)
        if token.text in ("if", "while", "for") and index + 1 < len(tokens) and tokens[index + 1].text == "(":
            close = matching(tokens, index + 1)
            if close is not None:
                closing_of_header.add(close)
    statement_start |= closing_of_header

    for index, token in enumerate(tokens):
        text = token.text
        before = tokens[index - 1] if index > 0 else None
        if token.kind == "punct" and spaced(source, token):
            for table, name in ((RELATIONAL, "relational"), (LOGICAL, "logical"), (ARITHMETIC, "arithmetic")):
                for other in table.get(text, []):
                    kind = "bound" if name == "relational" and other.rstrip("=") == text.rstrip("=") else name
                    add(kind, f"'{text}' -> '{other}'", index, index, other)
        if token.kind == "punct" and text in ("++", "--"):
            other = "--" if text == "++" else "++"
            add("arithmetic", f"'{text}' -> '{other}'", index, index, other)
        if text == "!" and not spaced(source, token):
            add("negation", "'!' removed", index, index, "")
        if text in ("if", "while") and index + 1 < len(tokens) and tokens[index + 1].text == "(":
            close = matching(tokens, index + 1)
            if close is not None and close > index + 2:
                inner = source[tokens[index + 2].start : tokens[close - 1].end]
                add("negation", f"{text} condition negated", index + 2, close - 1, f"!({inner})")
        if token.kind == "number":
            number = NUMBER.fullmatch(text)
            if number and not (before is not None and before.text == "[" and index + 1 < len(tokens)
                               and tokens[index + 1].text == "]" and index > 1 and tokens[index - 2].kind == "ident"
                               and index > 2 and tokens[index - 3].kind == "ident"):
                for delta in (1, -1):
                    other = shifted(number.group(1), number.group(2), delta)
                    if other is not None:
                        add("constant", f"{text} -> {other}", index, index, other)
        if text in ("true", "false"):
            other = "false" if text == "true" else "true"
            add("boolean", f"{text} -> {other}", index, index, other)
        if text == "return":
            end = index + 1
            depth = 0
            boolean = False
            while end < len(tokens) and not (tokens[end].text == ";" and depth == 0):
                t = tokens[end]
                depth += t.text in ("(", "[", "{") and 1 or 0
                depth -= t.text in (")", "]", "}") and 1 or 0
                if depth == 0 and (t.text in ("==", "!=", "&&", "||") or (t.text in ("<", ">", "<=", ">=")
                                                                          and spaced(source, t))):
                    boolean = True
                if depth == 0 and t.text == "?":
                    boolean = False
                    break
                end += 1
            if boolean and tokens[index + 1].text != "!":
                inner = source[tokens[index + 1].start : tokens[end - 1].end]
                add("boolean", "returned condition inverted", index + 1, end - 1, f"!({inner})")
        # A call as a statement of its own, deleted.
        if token.kind == "ident" and text not in KEYWORDS and (index - 1) in statement_start:
            at = index
            while at + 2 < len(tokens) and tokens[at + 1].text in ("::", ".", "->") and tokens[at + 2].kind == "ident":
                at += 2
            if at + 1 < len(tokens) and tokens[at + 1].text == "(":
                close = matching(tokens, at + 1)
                if close is not None and close + 1 < len(tokens) and tokens[close + 1].text == ";":
                    name = source[token.start : tokens[at].end]
                    add("call", f"call of {name} deleted", index, close + 1, ";")
        # A call whose result is compared, replaced by 0.
        if token.kind == "ident" and text not in KEYWORDS and (before is None or before.text not in ("::", ".", "->")):
            at = index
            while at + 2 < len(tokens) and tokens[at + 1].text in ("::", ".", "->") and tokens[at + 2].kind == "ident":
                at += 2
            if at + 1 < len(tokens) and tokens[at + 1].text == "(":
                close = matching(tokens, at + 1)
                neighbours = [tokens[close + 1] if close is not None and close + 1 < len(tokens) else None, before]
                compared = any(n is not None and n.text in RELATIONAL and spaced(source, n) for n in neighbours)
                if close is not None and compared:
                    name = source[token.start : tokens[at].end]
                    add("call", f"result of {name} replaced by 0", index, close, "0")

    later_operators(source, tokens, add, statement_start)
    return found


def mutants_of(path, source):
    kind = kind_of(path)
    found = cpp_mutants(path, source) if kind == "c++" else kind_mutants(path, source, kind) if kind else []
    seen = {}
    for mutant in found:
        line_text = source.split("\n")[mutant.line - 1].strip()
        key = (line_text, mutant.change)
        seen[key] = seen.get(key, 0) + 1
        digest = hashlib.sha1(f"{path}\0{line_text}\0{mutant.change}\0{seen[key]}".encode()).hexdigest()
        mutant.id = digest[:10]
    return found


# --- The product's other sources ----------------------------------------------------------------------
# The message table, the version records and manifest, the installers' scripts, the install layout and
# the package's rules are not C++: each kind of file has its own small table of operators, each a pattern
# matched on one line and what it does there. "delete" removes the unit that starts on the line (the
# line itself, a message, an XML element, a CMake command, a make rule with its recipe); "values" replaces
# the pattern's first group by each of the other words given for it, or by those that a function gives.
@dataclass
class Operator:
    operator: str  # the name a mutant's record shows
    pattern: str
    action: str  # "delete" or "values"
    unit: str = "line"  # what "delete" removes
    values: object = None  # {word: [others]} or a function of the group's text giving the others


def other_number(text):
    value = int(text, 0)
    return [str(value + 1)] + ([str(value - 1)] if value > 1 else [])


def emptied(text):
    return [""] if text else ["x"]


WORDS = {
    "Error": ["Informational"], "Informational": ["Error"], "Warning": ["Error"],
    "VFT_APP": ["VFT_DLL"], "VFT_DLL": ["VFT_APP"], "VOS_NT_WINDOWS32": ["VOS__WINDOWS32"],
    "asInvoker": ["requireAdministrator"], "false": ["true"], "amd64": ["x86"],
    "yes": ["no"], "no": ["yes"], "HKLM": ["HKCU"], "DWORD": ["Str"], "Str": ["DWORD"], "ExpandStr": ["Str"],
    "string": ["expandable"], "expandable": ["string"], "integer": ["string"], "perMachine": ["perUser"],
}

KIND_OPERATORS = {
    "messages": [
        Operator("message", r"^MessageId=", "delete", "message"),
        Operator("message", r"^MessageId=(\d+)$", "values", values=other_number),
        Operator("message", r"^Severity=(\w+)$", "values", values=WORDS),
        Operator("message", r"^(%1)%0$", "values", values=lambda text: ["%1 ", ""]),
        Operator("message", r"^%1(%0)$", "values", values=lambda text: [""]),
    ],
    "version": [
        Operator("record", r'^\s*VALUE "\w+", "([^"]*)"$', "values", values=emptied),
        Operator("record", r"^(?:FILE|PRODUCT)VERSION ([^,]+),", "values", values=lambda text: ["7"]),
        Operator("record", r"^(?:FILE|PRODUCT)VERSION [^,]+,([^,]+),", "values", values=lambda text: ["7"]),
        Operator("record", r"^FILE(?:TYPE|OS) (\w+)$", "values", values=WORDS),
        Operator("record", r"^FILEFLAGS (0)$", "values", values=lambda text: ["1"]),
        Operator("record", r'^\s*BLOCK "(040904B0)"$', "values", values=lambda text: ["040704B0"]),
        Operator("record", r'^\s*VALUE "Translation", (0x409), \d+$', "values", values=lambda text: ["0x407"]),
        Operator("record", r'^\s*VALUE "Translation", 0x409, (\d+)$', "values", values=lambda text: ["1252"]),
        Operator("resource", r"^1 (?:ICON|24|MESSAGETABLE) ", "delete"),
        Operator("resource", r"^LANGUAGE (0x9), 0x1$", "values", values=lambda text: ["0x7"]),
    ],
    "manifest": [
        Operator("manifest", r'level="(\w+)"', "values", values=WORDS),
        Operator("manifest", r'uiAccess="(\w+)"', "values", values=WORDS),
        Operator("manifest", r'processorArchitecture="(\w+)"', "values", values=WORDS),
        Operator("manifest", r"^\s*<(?:supportedOS|requestedExecutionLevel) ", "delete", "element"),
    ],
    "nsis": [
        Operator("step", r"^\s*(?:Delete|RMDir|DeleteRegKey|DeleteRegValue|WriteReg\w+|WriteUninstaller|CopyFiles|"
                 r"CreateDirectory|SetErrorLevel|SetRegView|File|Call|Quit|Abort|"
                 r"StrCpy \$failure|VIAddVersionKey|InstallDirRegKey|RequestExecutionLevel)\b", "delete"),
        Operator("step", r"^\s*!insertmacro (?:_Value|_File|Refuse) ", "delete"),
        Operator("step", r"^\s*\w+ (/REBOOTOK) ", "values", values=lambda text: [""]),
        Operator("registry", r"^\s*!insertmacro _Value \w+ (HKLM) ", "values", values=WORDS),
        Operator("registry", r"^\s*!insertmacro _Value \w+ \w+ \S+ \"\w+\" (\w+) ", "values", values=WORDS),
        Operator("registry", r'^\s*!insertmacro _Value \w+ \w+ \S+ "\w+" \w+ "(\d+)"$', "values", values=other_number),
        Operator("registry", r'^\s*!insertmacro _Value \w+ \w+ \S+ "\w+" Str "([^"]*)"$', "values", values=emptied),
        Operator("step", r"^!define EXIT_\w+ (\d+)$", "values", values=other_number),
        Operator("step", r"^\s*SetErrorLevel (\d{2,})$", "values", values=other_number),
    ],
    "wix": [
        Operator("installer", r"^\s*<(?:File|RegistryValue|RegistrySearch|Condition|ComponentRef|UpgradeVersion|"
                 r"Custom|RemoveExistingProducts|Property|CustomAction|Icon) ", "delete", "element"),
        Operator("installer", r'\b(?:Type|IncludeMinimum|OnlyDetect|InstallScope|Win64)="(\w+)"', "values",
                 values=WORDS),
        Operator("installer", r'\bValue="(\d+)"', "values", values=other_number),
        Operator("installer", r'\bSequence="(\d+)"', "values", values=other_number),
        Operator("installer", r'^\s*<RegistryValue .*\bName="(\w+)"', "values", values=emptied),
        Operator("installer", r'^\s*<File .*\bName="([^"]+)"', "values", values=lambda text: ["x" + text]),
        Operator("installer", r'\bVersionNT &gt;= (\d+)', "values", values=other_number),
    ],
    "install": [
        Operator("install", r"^\s*install\(", "delete", "command"),
        Operator("install", r"DESTINATION (\S+?)(?: RENAME|\)|$)", "values",
                 values=lambda text: [("DESTINATION one folder down", text + "/x")]),
        Operator("install", r"RENAME (\S+?)\)", "values", values=lambda text: ["x" + text]),
        Operator("install", r"IN ITEMS 16( 32) 48", "values", values=lambda text: [""]),
        Operator("install", r"^\s*install\(FILES \S+( \S+)$", "values", values=lambda text: [""]),
    ],
    "debian": [
        Operator("rules", r"^(?:export )?\w+ \+?= ", "delete"),
        Operator("rules", r"^(?:override|execute_after|execute_before)_\w+:", "delete", "rule"),
        Operator("rules", r"^\t.*?( -D\w+=\S+)", "values", values=lambda text: [""]),
        Operator("rules", r"^\t.*( -D\w+=\S+)", "values", values=lambda text: [""]),
        Operator("rules", r"^\t.*?( -L '[^']*')", "values", values=lambda text: [""]),
        Operator("rules", r"^\t.*( --no-tests=error)", "values", values=lambda text: [""]),
        Operator("rules", r"^\t.*( --buildsystem=\w+)", "values", values=lambda text: [""]),
        Operator("rules", r"^export DEB_BUILD_MAINT_OPTIONS = hardening=(\+all)$", "values",
                 values=lambda text: ["-all"]),
    ],
}

KIND_FILES = [  # (kind, how the name ends)
    ("messages", ".mc"), ("version", ".rc.in"), ("manifest", ".manifest"), ("nsis", ".nsi.in"),
    ("wix", ".wxs.in"), ("install", "cmake/Install.cmake"), ("debian", "debian/rules"),
]


def kind_of(path):
    """The kind of a source, "c++" for C and C++, None for a file that has no mutants."""
    if path.endswith((".cpp", ".h", ".c")):
        return "c++"
    return next((kind for kind, ending in KIND_FILES if path.endswith(ending)), None)


def unit_end(lines, first, unit):
    """The last line of the unit that starts at lines[first]."""
    if unit == "message":  # to the line that is a dot alone, and the blank line after it
        last = next((at for at in range(first, len(lines)) if lines[at] == "."), len(lines) - 1)
        return last + 1 if last + 1 < len(lines) and not lines[last + 1].strip() else last
    if unit == "element":  # to the end of the tag, or of its closing tag
        name = re.match(r"\s*<(\w+)", lines[first]).group(1)
        for at in range(first, len(lines)):
            if lines[at].rstrip().endswith("/>") or f"</{name}>" in lines[at]:
                return at
    if unit == "command":  # to the bracket that closes the command's
        depth = 0
        for at in range(first, len(lines)):
            depth += lines[at].count("(") - lines[at].count(")")
            if depth <= 0:
                return at
    if unit == "rule":  # the target and its recipe, conditionals included, to the next blank line
        at = first
        while at + 1 < len(lines) and lines[at + 1].strip():
            at += 1
        return at
    return first


def named(text):
    return repr(text if len(text) <= 40 else shown(text, 40))


def kind_mutants(path, source, kind):
    lines = source.split("\n")
    offsets = [0]
    for text in lines:
        offsets.append(offsets[-1] + len(text) + 1)
    found = []
    platform = "linux" if kind in ("install", "debian") else "windows"
    for number, text in enumerate(lines):
        if re.match(r"\s*(?:;|#|//|<!--)", text):
            continue
        for op in KIND_OPERATORS[kind]:
            match = re.search(op.pattern, text)
            if match is None:
                continue
            if op.action == "delete":
                last = unit_end(lines, number, op.unit)
                what = " ".join(text.split())
                found.append(Mutant(path, number + 1, op.operator, f"{shown(what, 40)} deleted", offsets[number],
                                    offsets[last + 1] if last + 1 < len(lines) else len(source), "", platform))
                continue
            word = match.group(1)
            others = op.values(word) if callable(op.values) else op.values.get(word, [])
            for other in others:
                change, other = other if isinstance(other, tuple) else (f"{named(word)} -> {named(other)}", other)
                found.append(Mutant(path, number + 1, op.operator, change, offsets[number] + match.start(1),
                                    offsets[number] + match.end(1), other, platform))
    return found
