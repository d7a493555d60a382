#!/usr/bin/env python3
"""Wake-ups of the program while it waits for the user: at the title, the menu, a help page and
the calculator's first field, on an 80 x 25 pty, counted as its voluntary context switches
(every thread's) over SECONDS at each place; the reference is `dialog --menu` where installed.
   tests/bench/idle_wakeups.py build/lantern [SECONDS]"""
import os, pty, select, sys, time, shutil, fcntl, termios, struct

def spawn(argv):
    pid, fd = pty.fork()
    if pid == 0:
        os.environ['TERM'] = 'xterm-256color'
        os.execvp(argv[0], argv)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack('HHHH', 25, 80, 0, 0))
    return pid, fd

def drain(fd, want=b'', timeout=10.0):
    seen = b''
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], 0.2)
        if r:
            try:
                seen += os.read(fd, 65536)
            except OSError:
                break
            if want and want in seen:
                # the rest of the frame
                while select.select([fd], [], [], 0.3)[0]:
                    seen += os.read(fd, 65536)
                return seen
        elif not want:
            return seen
    return seen

def switches(pid):
    total = 0
    for task in os.listdir(f'/proc/{pid}/task'):
        with open(f'/proc/{pid}/task/{task}/status') as f:
            for line in f:
                if line.startswith('voluntary_ctxt_switches'):
                    total += int(line.split()[1])
    return total

def count(pid, fd, seconds):
    drain(fd)
    before = switches(pid)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        # Anything the program writes meanwhile is read, so a write never holds it.
        if select.select([fd], [], [], max(0.0, end - time.monotonic()))[0]:
            os.read(fd, 65536)
    return (switches(pid) - before) / seconds

def main():
    binary = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    pid, fd = spawn([binary])
    drain(fd, 'Press any key.'.encode())
    rows = [('title', count(pid, fd, seconds))]
    os.write(fd, b' ')
    drain(fd, b'GENERAL')
    rows.append(('menu', count(pid, fd, seconds)))
    os.write(fd, b'\x1bOP')
    drain(fd, b'\xe2\x86\x91\xe2\x86\x93')
    rows.append(('help page', count(pid, fd, seconds)))
    os.write(fd, b'w')
    drain(fd, b'WHAT-IF')
    rows.append(('calculator field', count(pid, fd, seconds)))
    os.kill(pid, 15)
    os.waitpid(pid, 0)
    if shutil.which('dialog'):
        dpid, dfd = spawn(['dialog', '--menu', 'Topics', '20', '40', '10', 'a', 'General', 'b', 'Version'])
        drain(dfd, b'General')
        rows.append(('dialog --menu (reference)', count(dpid, dfd, seconds)))
        os.kill(dpid, 15)
        os.waitpid(dpid, 0)
    print(f'wake-ups a second while idle, over {seconds:g} s each')
    for name, rate in rows:
        print(f'  {name:28} {rate:8.2f}')

main()
