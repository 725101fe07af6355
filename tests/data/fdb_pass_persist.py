# A switch's forwarding table (dot1qTpFdbPort of the Q-BRIDGE-MIB) for snmpd's pass_persist.
# The data file has one entry per line: VLAN id, MAC (aa:bb:cc:dd:ee:ff) and bridge port.
import sys

ROOT = [1, 3, 6, 1, 2, 1, 17, 7, 1, 2, 2, 1, 2]


def load(path):
    entries = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) != 3:
                continue
            mac = [int(x, 16) for x in parts[1].split(":")]
            entries.append((ROOT + [int(parts[0])] + mac, int(parts[2])))
    entries.sort()
    return entries


def parse(text):
    return [int(x) for x in text.strip().strip(".").split(".") if x]


def main():
    entries = load(sys.argv[1])
    out = sys.stdout
    while True:
        command = sys.stdin.readline()
        if not command:
            return
        command = command.strip()
        if command == "PING":
            out.write("PONG\n")
        elif command in ("get", "getnext"):
            asked = parse(sys.stdin.readline())
            hit = None
            for name, port in entries:
                if (command == "get" and name == asked) or (command == "getnext" and name > asked):
                    hit = (name, port)
                    break
            if hit:
                out.write(".%s\ninteger\n%d\n" % (".".join(str(x) for x in hit[0]), hit[1]))
            else:
                out.write("NONE\n")
        elif command == "set":
            sys.stdin.readline()
            sys.stdin.readline()
            out.write("not-writable\n")
        out.flush()


main()
