<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>CurveTitle</name>
    <message>
        <source>(单位)</source>
        <translation>(unit)</translation>
    </message>
</context>
<context>
    <name>HistoryDialogs</name>
    <message>
        <source>另存为</source>
        <translation>Save As</translation>
    </message>
    <message>
        <source>数据保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>数据打印</source>
        <translation>Print</translation>
    </message>
</context>
<context>
    <name>HistoryPanel</name>
    <message>
        <source>历史数据</source>
        <translation>History</translation>
    </message>
    <message>
        <source>上一页(&amp;E)</source>
        <translation>Pr&amp;ev page</translation>
    </message>
    <message>
        <source>下一页(&amp;N)</source>
        <translation>&amp;Next page</translation>
    </message>
    <message>
        <source>记录 %1 至 %2</source>
        <translation>Records %1 to %2</translation>
    </message>
</context>
<context>
    <name>ListingFile</name>
    <message>
        <source>没有写入权限</source>
        <translation>no permission to write there</translation>
    </message>
    <message>
        <source>无法在该位置创建文件</source>
        <translation>the file cannot be created there</translation>
    </message>
    <message>
        <source>写入失败</source>
        <translation>writing failed</translation>
    </message>
    <message>
        <source>磁盘空间或系统资源不足</source>
        <translation>not enough disk space or system resources</translation>
    </message>
    <message>
        <source>无法用新内容替换该文件</source>
        <translation>the file cannot be replaced with the new listing</translation>
    </message>
    <message>
        <source>无法写入该文件</source>
        <translation>the file cannot be written</translation>
    </message>
    <message>
        <source>（%1）</source>
        <translation> (%1)</translation>
    </message>
    <message>
        <source>无法保存文件“%1”：%2。</source>
        <translation>Cannot save the file “%1”: %2.</translation>
    </message>
    <message>
        <source>原有文件保持不变。</source>
        <translation> The file that was there is unchanged.</translation>
    </message>
    <message>
        <source>没有文件名，数据没有保存。</source>
        <translation>No file name: nothing was saved.</translation>
    </message>
    <message>
        <source>这是一个文件夹</source>
        <translation>it is a folder</translation>
    </message>
    <message>
        <source>数据中有系统代码页无法表示的字符</source>
        <translation>the listing holds characters the system&apos;s code page cannot represent</translation>
    </message>
</context>
<context>
    <name>ListingPrint</name>
    <message>
        <source>无法打印到“%1”：%2。</source>
        <translation>Cannot print to “%1”: %2.</translation>
    </message>
    <message>
        <source>无法开始打印</source>
        <translation>printing cannot start</translation>
    </message>
    <message>
        <source>无法开始新的一页</source>
        <translation>a new page cannot be started</translation>
    </message>
    <message>
        <source>打印文档没有完成</source>
        <translation>the print job did not finish</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>电流表</source>
        <translation>Clamp Meter</translation>
    </message>
    <message>
        <source>选项</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>实时电流(&amp;L)</source>
        <translation>&amp;Live</translation>
    </message>
    <message>
        <source>曲线监测(&amp;C)</source>
        <translation>&amp;Curve</translation>
    </message>
    <message>
        <source>历史数据(&amp;T)</source>
        <translation>His&amp;tory</translation>
    </message>
    <message>
        <source>数据删除(&amp;D)</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>数据保存(&amp;S)</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>数据打印(&amp;P)</source>
        <translation>&amp;Print</translation>
    </message>
    <message>
        <source>关于我们</source>
        <translation>About</translation>
    </message>
</context>
<context>
    <name>Readout</name>
    <message>
        <source>超出量程</source>
        <translation>out of range</translation>
    </message>
    <message>
        <source>过载</source>
        <translation>overload</translation>
    </message>
</context>
<context>
    <name>ReadoutPanel</name>
    <message>
        <source>实时电流值</source>
        <translation>Live current</translation>
    </message>
</context>
<context>
    <name>StatusPanel</name>
    <message>
        <source>信息显示</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>连接情况:</source>
        <translation>Link:</translation>
    </message>
    <message>
        <source>已连接</source>
        <translation>On</translation>
    </message>
    <message>
        <source>未连接</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>连接指示灯：已连接</source>
        <translation>Link lamp: linked to the meter</translation>
    </message>
    <message>
        <source>连接指示灯：正在查找电表</source>
        <translation>Link lamp: searching for the meter</translation>
    </message>
    <message>
        <source>正在读取....</source>
        <translation>Reading...</translation>
    </message>
    <message>
        <source>已读:%1组</source>
        <translation>Read: %1</translation>
    </message>
</context>
</TS>
