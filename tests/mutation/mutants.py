"""mutants.py: the mutants of one C or C++ source, generated from its token stream.

The sources are laid out by clang-format, so a binary operator always has a blank on each side and a unary
one, a pointer or reference declarator and a template's angle brackets never do: that tells them apart
without a parser. Preprocessor lines, comments, strings and character literals are never mutated. Each
mutant is one change at one place; the operators below choose the places.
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


def mutants_of(path, source):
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

    seen = {}
    for mutant in found:
        line_text = source.split("\n")[mutant.line - 1].strip()
        key = (line_text, mutant.change)
        seen[key] = seen.get(key, 0) + 1
        digest = hashlib.sha1(f"{path}\0{line_text}\0{mutant.change}\0{seen[key]}".encode()).hexdigest()
        mutant.id = digest[:10]
    return found
