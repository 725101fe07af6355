# A hostile switch for snmpd's pass_persist: every GETNEXT inside the forwarding table
# (dot1qTpFdbPort) is answered with a new, greater entry, so a walk never leaves the table.
# Each entry is VLAN 1 and a MAC counting up from 02:00:00:00:00:00, on port 7.
import sys

ROOT = [1, 3, 6, 1, 2, 1, 17, 7, 1, 2, 2, 1, 2]


def parse(text):
    return [int(x) for x in text.strip().strip(".").split(".") if x]


def entry(n):
    mac = [2, 0, (n >> 24) & 0xFF, (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF]
    return ROOT + [1] + mac


def main():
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
            n = 0
            if len(asked) == len(ROOT) + 7 and asked[: len(ROOT) + 1] == ROOT + [1]:
                mac = asked[len(ROOT) + 1 :]
                n = ((mac[2] << 24) | (mac[3] << 16) | (mac[4] << 8) | mac[5]) + 1
            out.write(".%s\ninteger\n7\n" % ".".join(str(x) for x in entry(n)))
        elif command == "set":
            sys.stdin.readline()
            sys.stdin.readline()
            out.write("not-writable\n")
        out.flush()


main()
